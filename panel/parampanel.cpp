#include "parampanel.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const int kTable4by3[] = {6, 12, 24, 48, 96, 192, 384};
const int kTable16by9[] = {18, 36, 72, 144, 288, 576};
const int kTable5by2[] = {20, 40, 80, 160, 320, 640};
const int kTable9by16[] = {32, 64, 128, 256, 512};
const int kTable1by2[] = {8, 16, 32, 64, 128, 256, 512};

// Tried in this order.
const TileTable kTileTables[] = {
    {4.0f / 3.0f, 1, kTable4by3, int(std::size(kTable4by3))},
    {16.0f / 9.0f, 2, kTable16by9, int(std::size(kTable16by9))},
    {2.5f, 2, kTable5by2, int(std::size(kTable5by2))},
    {0.5625f, 2, kTable9by16, int(std::size(kTable9by16))},
    {0.5f, 1, kTable1by2, int(std::size(kTable1by2))},
};

// Passes beyond this would need block sizes of millions of pixels; it keeps the shifts defined.
constexpr int kMaxShift = 24;

bool isEven(int value)
{
    return value % 2 == 0;
}

} // namespace

const ColorLevel kColorLevels[4] = {
    {false, 0, 0.0f, 0.0f, 0.0f},
    {true, 1, 0.0f, 0.0f, 0.75f},
    {true, 2, 0.3f, 0.3f, 0.85f},
    {true, 3, 1.0f, 1.0f, 1.0f},
};

const RatioPreset kRatioPresets[6] = {
    {"1/2", 0.5f},
    {"9/16", 0.5625f},
    {"1/1", 1.0f},
    {"4/3", 4.0f / 3.0f},
    {"16/9", 16.0f / 9.0f},
    {"2.35/1", 2.5f},
};

bool sameRatio(float a, float b)
{
    return std::fabs(a - b) <= 0.0001f;
}

const TileTable *tileTableFor(float ratio)
{
    for (const TileTable &table : kTileTables) {
        if (sameRatio(ratio, table.ratio))
            return &table;
    }
    return nullptr;
}

bool sliderDrivesSpinBox(int sliderValue, int sliderMinimum, int sliderMaximum, int spinBoxValue)
{
    return !((sliderValue == sliderMaximum && spinBoxValue > sliderValue)
             || (sliderValue == sliderMinimum && spinBoxValue < sliderValue));
}

int nearestIndex(int value, const int *table, int count)
{
    if (count <= 0 || value < table[0])
        return 0;
    int i = 1;
    while (i < count && table[i] <= value)
        ++i;
    if (i == count)
        return count - 1;
    return value - table[i - 1] <= table[i] - value ? i - 1 : i;
}

int smallestBlock(float ratio)
{
    if (!(ratio > 0.0f))
        return 4;
    const double quotient = std::ceil(4.0f / ratio);
    if (!(quotient < INT_MAX / 2))
        return INT_MAX / 2;
    int block = std::max(4, int(quotient));
    // 4 / ratio is rounded to single precision first; the width test is the engine's own.
    while (double(block) * ratio < 4.0)
        ++block;
    return block;
}

int passCount(int blockSize, float ratio)
{
    int count = 0;
    for (int block = blockSize; block >= 4 && double(block) * ratio >= 4.0; block /= 2) {
        ++count;
        if (!isEven(block))
            break;
    }
    return count;
}

int launchBlockSize(int blockSize, int nbPasse, float ratio)
{
    if (!(ratio > 0.0f))
        return blockSize;
    // The last pass has the smallest blocks: blockSize halved nbPasse - 1 times. The rule
    // "at least 4 x nbPasse, and that over the ratio" would let 3 passes at ratio 9/16 start from
    // 22 and end on blocks 5 pixels tall and 2.8 wide, whose cells have no pixel at all.
    const int halvings = std::clamp(nbPasse - 1, 0, kMaxShift);
    const qint64 needed = qint64(smallestBlock(ratio)) << halvings;
    if (needed <= blockSize)
        return blockSize;
    return int(std::min<qint64>(needed, INT_MAX));
}

QString megapixelNumber(double megapixels, const QLocale &locale)
{
    if (!std::isfinite(megapixels) || megapixels <= 0.0)
        return locale.toString(0);
    // As many decimals as leave three significant digits, none from 100 up.
    const int decimals = std::max(0, 2 - int(std::floor(std::log10(megapixels))));
    const double scale = std::pow(10.0, decimals);
    return locale.toString(std::round(megapixels * scale) / scale, 'f', QLocale::FloatingPointShortest);
}

Resolution computeResolution(int refWidth, int refHeight, int blockSize, int imgBaseSize,
                             int borderSize, float ratio, bool variable, int nbPasse)
{
    Resolution r;
    if (refWidth <= 0 || refHeight <= 0 || blockSize <= 0 || !(ratio > 0.0f))
        return r;
    const int block = variable ? launchBlockSize(blockSize, nbPasse, ratio) : blockSize;
    r.computable = true;
    r.columns = int(refWidth / (double(ratio) * block));
    r.rows = refHeight / block;
    r.tiles = qint64(r.columns) * r.rows;
    r.megapixels = float((double(ratio) * imgBaseSize + borderSize) * (imgBaseSize + borderSize)
                         * double(r.tiles) / 1000000.0);
    // Each pass doubles the grid's rows and columns, so the last of N passes walks
    // tiles x 4^(N-1) blocks, and every tile drawn in any pass covers the place of at least one of
    // them: a block drawn in pass p marks all its descendants placed, so no later pass draws
    // inside it, and the tiles of different passes never share a place. Hence at most
    // tiles x 4^(N-1) tiles. The count is reached when every block of every pass but the last
    // needs detail: then nothing is drawn before the last pass, which draws every block of its
    // grid. So this is the maximum, not merely a bound.
    const int halvings = std::clamp(nbPasse - 1, 0, kMaxShift);
    r.maxTiles = variable ? std::ldexp(double(r.tiles), 2 * halvings) : double(r.tiles);
    return r;
}

SimulatedControl::SimulatedControl(int minimum, int maximum, int value)
    : m_minimum(minimum)
    , m_maximum(std::max(minimum, maximum))
    , m_value(std::clamp(value, m_minimum, m_maximum))
{
}

void SimulatedControl::setValue(int value)
{
    value = std::max(m_minimum, std::min(m_maximum, value));
    if (value == m_value)
        return;
    m_value = value;
    // By index and with the value of this notification: a receiver may set the control again,
    // and the later receivers still get this value, as with a signal.
    for (std::size_t i = 0; i < m_receivers.size(); ++i)
        m_receivers[i](value);
}

void SimulatedControl::setRange(int minimum, int maximum)
{
    const int oldMinimum = m_minimum;
    const int oldMaximum = m_maximum;
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    if (oldMinimum != m_minimum || oldMaximum != m_maximum)
        setValue(m_value);
}

void SimulatedControl::setMinimum(int minimum)
{
    setRange(minimum, std::max(m_maximum, minimum));
}

void SimulatedControl::setMaximum(int maximum)
{
    setRange(std::min(m_minimum, maximum), maximum);
}

void SimulatedControl::onValueChanged(std::function<void(int)> receiver)
{
    m_receivers.push_back(std::move(receiver));
}

ParamPanel::ParamPanel(PanelFields fields, PanelControls controls, PanelHooks hooks,
                       QObject *parent)
    : QObject(parent)
    , f(fields)
    , c(controls)
    , h(std::move(hooks))
{
}

void ParamPanel::blockSizeChanged(int value)
{
    if (f.tileVariable && !isEven(value)) {
        // An odd size ends the halving after one pass: move to the even neighbour and let the
        // handler run again with it. On an odd maximum the next even size lies beyond the range,
        // so the one below is taken; a range of a single odd size keeps it.
        const int even = value + 1 <= c.blockSizeSlider->maximum() ? value + 1 : value - 1;
        if (even >= c.blockSizeSlider->minimum()) {
            c.blockSizeSlider->setValue(even);
            return;
        }
    }
    f.blockSize = value;
    updatePassRange();
    refreshResolution();
}

// The spin boxes' handlers take the box's own value: a handler that sets its own box again (the
// tile fitting does) runs nested inside the first notification, which therefore arrives last with
// a value the box no longer shows.
void ParamPanel::passesChanged(int)
{
    f.nbPasse = c.nbPasseSpinBox->value();
    if (f.tileVariable)
        fitTileSizeToPasses();
    refreshResolution();
}

void ParamPanel::tileSizeChanged(int)
{
    f.imgBaseSize = c.imgBaseSizeSpinBox->value();
    if (f.tileVariable)
        fitTileSizeToPasses();
    refreshResolution();
}

void ParamPanel::borderChanged(int)
{
    f.borderSize = c.borderSizeSpinBox->value();
    refreshResolution();
}

void ParamPanel::ratioChanged()
{
    updatePassRange();
    updateBlockSizeRange();
    if (f.tileVariable)
        fitTileSizeToPasses();
    refreshResolution();
}

void ParamPanel::switchMode(bool variable)
{
    f.tileVariable = variable;
    if (variable)
        f.borderSize = 0;
    if (h.showModeWidgets)
        h.showModeWidgets(variable);
    updateBlockSizeRange();
    paramAuto();
    refreshResolution();
}

void ParamPanel::referenceLoaded()
{
    // The first run still sees the previous reference's block range; the second one sees the
    // range of this reference.
    paramAuto();
    updateBlockSizeRange();
    updatePassRange();
    paramAuto();
    refreshResolution();
}

void ParamPanel::updateBlockSizeRange()
{
    const int minimum = smallestBlock(f.ratio);
    const qint64 pixels = qint64(f.refWidth) * f.refHeight;
    const float k = (f.tileVariable ? 64.0f : 150.0f) * f.ratio;
    int maximum = 0;
    if (pixels > 0 && k > 0.0f)
        maximum = int(std::min(std::sqrt(double(pixels) / double(k)), double(INT_MAX)));
    // A reference too small for one block of the smallest size would pull the minimum down
    // with it, to blocks whose cells have no pixel. Such a reference gets the smallest block
    // instead (and as many tiles as fit, possibly none). Without a reference the range stays 0..0.
    if (pixels > 0)
        maximum = std::max(maximum, minimum);
    c.blockSizeSlider->setMinimum(minimum);
    c.blockSizeSlider->setMaximum(maximum);
}

int ParamPanel::passLimit() const
{
    const int tileMaximum = c.imgBaseSizeSpinBox->maximum();
    if (sameRatio(f.ratio, 1.0f)) {
        // N passes need tiles of at least 4 x 2^(N-1).
        int passes = 0;
        while (passes < kMaxShift && (qint64(4) << passes) <= tileMaximum)
            ++passes;
        return passes;
    }
    if (const TileTable *table = tileTableFor(f.ratio)) {
        int passes = table->count - 1 + table->offset;
        while (passes > 1 && table->sizes[passes - table->offset] > tileMaximum)
            --passes;
        return passes;
    }
    return INT_MAX;
}

void ParamPanel::updatePassRange()
{
    // Beyond the ratio's table there is no tile size that halves down to whole pixels, so the
    // pass widgets never offer those counts.
    const int passes = std::min(passCount(f.blockSize, f.ratio), passLimit());
    c.nbPasseSlider->setMaximum(passes);
    c.nbPasseSpinBox->setMaximum(passes);
    c.nbPasseSlider->setMinimum(2);
    c.nbPasseSpinBox->setMinimum(2);
    if (h.setPassSliderMaximumWidth)
        h.setPassSliderMaximumWidth(passes < 3 ? 13 : 50 * passes - 100);
}

void ParamPanel::setBlockSizeSlider(int value)
{
    c.blockSizeSlider->setValue(value);
    // A size outside the range leaves the slider where it was and its handler silent. The block
    // size follows the slider all the same: the range is what keeps the render's cells at one
    // pixel or more. In variable mode the slider may also rest on an odd size from fixed mode.
    const int shown = c.blockSizeSlider->value();
    if (f.blockSize != shown || (f.tileVariable && !isEven(shown)))
        blockSizeChanged(shown);
}

void ParamPanel::setTileSizeSpinBox(int value)
{
    c.imgBaseSizeSpinBox->setValue(value);
    // The box may already show the value (the tile size was written without it) or refuse it.
    const int shown = c.imgBaseSizeSpinBox->value();
    if (f.imgBaseSize != shown)
        tileSizeChanged(shown);
}

void ParamPanel::paramAuto()
{
    const double pixels = double(qint64(f.refWidth) * f.refHeight);
    if (!f.tileVariable) {
        // About 25 000 000 / ratio pixels: each block becomes a tile of (50 x ratio + 5) x 55.
        f.borderSize = 5;
        f.imgBaseSize = 50;
        const double x = std::trunc((50.0 * f.ratio + 5.0) * 55.0 / 25000000.0 * pixels);
        f.blockSize = std::max(4, int(std::sqrt(x)));
        setBlockSizeSlider(f.blockSize);
    } else {
        // About 900 000 / ratio pixels for the first pass alone, with tiles 50 pixels tall.
        f.borderSize = 0;
        f.imgBaseSize = 50;
        const double x = std::trunc(50.0 * f.ratio * 50.0 / 900000.0 * pixels);
        f.blockSize = int(std::sqrt(x));
        setBlockSizeSlider(f.blockSize);
        trouveUnCertainNombreDePasse(4);
    }
    setTileSizeSpinBox(f.imgBaseSize);
    c.borderSizeSpinBox->setValue(f.borderSize);
    if (f.borderSize != c.borderSizeSpinBox->value())
        borderChanged(c.borderSizeSpinBox->value());
    if (f.tileVariable)
        fitTileSizeToPasses();
    refreshResolution();
}

void ParamPanel::trouveUnCertainNombreDePasse(int nbPasseSouhaite)
{
    int wish = nbPasseSouhaite;
    const int start = f.blockSize;
    if (c.nbPasseSlider->maximum() < wish && wish > 2) {
        while (wish > 2) {
            // Below this size the wished passes would end on blocks under 4 pixels.
            const qint64 floor = qint64(4) << std::min(wish - 1, kMaxShift);
            while (c.nbPasseSlider->maximum() < wish && f.blockSize >= floor) {
                const int lowered = f.blockSize - (isEven(f.blockSize) ? 2 : 1);
                f.blockSize = lowered;
                setBlockSizeSlider(lowered);
                updatePassRange();
                // The slider's range ends here: going on would try the same size forever.
                if (f.blockSize != lowered)
                    break;
            }
            if (c.nbPasseSlider->maximum() >= wish)
                break;
            --wish;
            f.blockSize = start;
            setBlockSizeSlider(start);
        }
    }
    c.nbPasseSlider->setValue(wish);
}

void ParamPanel::fitTileSizeToPasses()
{
    const int passes = f.nbPasse;
    int size = f.imgBaseSize;
    if (sameRatio(f.ratio, 1.0f)) {
        // The smallest multiple of 2^(N-1) not below the size, and at least 4 x 2^(N-1), so that
        // the last pass still has tiles of 4 pixels.
        const int p = passes <= 1 ? 1 : 1 << std::min(passes - 1, kMaxShift);
        const float q = float(f.imgBaseSize) / float(p);
        size = f.imgBaseSize + int((std::ceil(q) - q) * float(p));
        size = std::max(size, 4 * p);
    } else if (const TileTable *table = tileTableFor(f.ratio)) {
        const int i = nearestIndex(f.imgBaseSize, table->sizes, table->count);
        if (i + table->offset < passes) {
            // The pass range stops at the table's end; the clamp only guards the index.
            size = table->sizes[std::min(passes - table->offset, table->count - 1)];
        } else {
            size = table->sizes[i];
        }
    } else {
        return;
    }
    if (size == f.imgBaseSize)
        return;
    setTileSizeSpinBox(size);
    if (h.tileSizeAdjusted)
        h.tileSizeAdjusted();
}

void ParamPanel::refreshResolution()
{
    if (h.updateResolution)
        h.updateResolution();
}

SimulatedPanel::SimulatedPanel()
    : panel(PanelFields{values.blockSize, values.nbPasse, values.imgBaseSize, values.borderSize,
                        values.ratio, values.tileVariable, values.refWidth, values.refHeight},
            PanelControls{&blockSizeSlider, &nbPasseSlider, &nbPasseSpinBox, &imgBaseSizeSpinBox,
                          &borderSizeSpinBox},
            PanelHooks{[this] { ++resolutionUpdates; },
                       [this](int width) { passSliderMaximumWidth = width; },
                       [this] { ++tileNotices; }, {}})
{
    // The form's couplings, made before the handlers are connected, so that on a spin box's
    // notification its slider moves first.
    const auto follow = [](SimulatedControl &slider, SimulatedControl &spinBox) {
        return [&slider, &spinBox](int v) {
            if (sliderDrivesSpinBox(v, slider.minimum(), slider.maximum(), spinBox.value()))
                spinBox.setValue(v);
        };
    };
    borderSizeSlider.onValueChanged(follow(borderSizeSlider, borderSizeSpinBox));
    borderSizeSpinBox.onValueChanged([this](int v) { borderSizeSlider.setValue(v); });
    imgBaseSizeSpinBox.onValueChanged([this](int v) { imgBaseSizeSlider.setValue(v); });
    imgBaseSizeSlider.onValueChanged(follow(imgBaseSizeSlider, imgBaseSizeSpinBox));
    nbPasseSlider.onValueChanged([this](int v) { nbPasseSpinBox.setValue(v); });
    nbPasseSpinBox.onValueChanged([this](int v) { nbPasseSlider.setValue(v); });

    imgBaseSizeSpinBox.onValueChanged([this](int v) { panel.tileSizeChanged(v); });
    blockSizeSlider.onValueChanged([this](int v) { panel.blockSizeChanged(v); });
    borderSizeSpinBox.onValueChanged([this](int v) { panel.borderChanged(v); });
    nbPasseSpinBox.onValueChanged([this](int v) { panel.passesChanged(v); });
    ratioSlider.onValueChanged([this](int v) {
        if (v >= 0 && v < int(std::size(kRatioPresets)))
            values.ratio = kRatioPresets[v].ratio;
        panel.ratioChanged();
    });

    // The settings reader's forced values are the defaults of PanelValues; the window then
    // starts in variable mode.
    panel.switchMode(true);
}

void SimulatedPanel::chooseRatio(float ratio)
{
    for (int i = 0; i < int(std::size(kRatioPresets)); ++i) {
        if (sameRatio(ratio, kRatioPresets[i].ratio)) {
            ratioSlider.setValue(i);
            return;
        }
    }
    values.ratio = ratio;
    panel.ratioChanged();
}

void SimulatedPanel::chooseMode(bool variable)
{
    if (variable != values.tileVariable)
        panel.switchMode(variable);
}

void SimulatedPanel::loadReference(int width, int height)
{
    values.refWidth = std::max(0, width);
    values.refHeight = std::max(0, height);
    panel.referenceLoaded();
}

AutoParams automaticParameters(int refWidth, int refHeight, float ratio, bool variable)
{
    SimulatedPanel sim;
    sim.chooseRatio(ratio);
    sim.chooseMode(variable);
    sim.loadReference(refWidth, refHeight);
    AutoParams p;
    p.blockSize = sim.values.blockSize;
    p.imgBaseSize = sim.values.imgBaseSize;
    p.borderSize = sim.values.borderSize;
    p.nbPasse = sim.values.nbPasse;
    return p;
}
