#ifndef TESRA_PARAMPANEL_H
#define TESRA_PARAMPANEL_H

// The parameter panel without widgets: the arithmetic of the block size, the passes and the tile
// size, and the state machine that keeps them and their controls consistent.
//
// The window and the command line run the very same code. ParamPanel talks to its controls only
// through PanelControl: in the window those are the real sliders and spin boxes, whose signals
// call the panel's handlers back; elsewhere they are SimulatedControl objects that follow the
// toolkit's rules for ranges, clamping and change notification, wired to one another the way the
// form wires its widgets. Since every automatic value comes out of that cascade (a value the slider
// refuses never reaches its handler, a range change re-clamps the value and fires the handler), the
// simulation reproduces the cascade rather than a shortcut of it, and the tests compare both.
//
// Pixel products use 64 bits; ratios are the single-precision presets, multiplied in double
// precision; every real value becomes a pixel count by truncation toward zero.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

// The values the window shows after choosing a reference (advanced group unchecked).
struct AutoParams {
    int blockSize = 20;
    int imgBaseSize = 50;
    int borderSize = 5;
    int nbPasse = 4;
};

// The values the window shows after choosing a reference of refWidth x refHeight in the given mode
// and ratio (the advanced group unchecked): the window's start-up state, the ratio chosen, the mode
// chosen, then the reference loaded.
AutoParams automaticParameters(int refWidth, int refHeight, float ratio, bool variable);

// The block size a variable-mode launch uses: the smallest size not below blockSize from which all
// nbPasse passes keep blocks at least 4 pixels tall and 4 pixels wide (cells of at least one pixel).
int launchBlockSize(int blockSize, int nbPasse, float ratio);

// Smallest block height whose width (height x ratio) is at least 4 pixels, and at least 4 itself.
int smallestBlock(float ratio);

// Number of passes a block size allows: the terms of blockSize, blockSize / 2, ... (integer
// halving, ending after the first odd term) whose height and width are both at least 4 pixels.
int passCount(int blockSize, float ratio);

// Whether a slider's new value goes on to the spin box coupled with it. The spin box accepts more
// than its slider: when the spin box jumps past the slider's end, the slider stops at that end and
// must not pull the spin box back to it.
bool sliderDrivesSpinBox(int sliderValue, int sliderMinimum, int sliderMaximum, int spinBoxValue);

// Index of the entry of the ascending table nearest to value; ties go to the smaller entry.
int nearestIndex(int value, const int *table, int count);

bool sameRatio(float a, float b);

// Tile heights that stay whole in width and halve down to a usable smallest tile, for one ratio.
// With N passes the largest tiles must be at least sizes[N - offset] tall.
struct TileTable {
    float ratio;
    int offset;
    const int *sizes;
    int count;
};

// The table of a ratio (within 0.0001), or nullptr (ratio 1 follows a rule instead of a table).
const TileTable *tileTableFor(float ratio);

struct ColorLevel {
    bool color;
    int colorLevel;
    float hueFactor;
    float saturationFactor;
    float valueFactor;
};

// Colour slider positions 0..3.
extern const ColorLevel kColorLevels[4];

// Writes one row of the colour table into an engine state's colour fields.
template<typename State>
void applyColorLevel(State &state, const ColorLevel &level)
{
    state.color = level.color;
    state.colorLevel = level.colorLevel;
    state.hueFactor = level.hueFactor;
    state.saturationFactor = level.saturationFactor;
    state.valueFactor = level.valueFactor;
}

struct RatioPreset {
    const char *text;
    float ratio;
};

// Ratio slider positions 0..5. The last one shows "2.35/1" but is 2.5.
extern const RatioPreset kRatioPresets[6];

// What the information group shows, computed from the parameters.
struct Resolution {
    bool computable = false; // false without reference pixels or without a block size
    int columns = 0;
    int rows = 0;
    qint64 tiles = 0;     // blocks of the first pass
    float megapixels = 0; // size of the final image
    double maxTiles = 0;  // variable mode: the largest number of tiles the passes can draw
};

// A number of megapixels as the information group shows it: three significant digits, never in
// exponent form ("0.0123", "1.17", "24.8", "356", "1235"), in the locale's own digits and decimal
// separator ("1,17" in French).
QString megapixelNumber(double megapixels, const QLocale &locale);

// In variable mode the counts are those of the block size the launch will use, so that the
// display announces the image the render writes.
Resolution computeResolution(int refWidth, int refHeight, int blockSize, int imgBaseSize,
                             int borderSize, float ratio, bool variable, int nbPasse);

// An integer control as the panel sees it: a slider or a spin box. Setting a value or a range
// clamps the value into the range and notifies the control's receivers when the value changed.
class PanelControl
{
public:
    virtual ~PanelControl() = default;
    virtual int value() const = 0;
    virtual int minimum() const = 0;
    virtual int maximum() const = 0;
    virtual void setValue(int value) = 0;
    virtual void setMinimum(int minimum) = 0;
    virtual void setMaximum(int maximum) = 0;
};

// A control without a widget, following the toolkit's slider and spin-box rules: a minimum above
// the maximum pulls the maximum up to it, a maximum below the minimum pulls the minimum down, the
// value is clamped after every range change, and the receivers run in connection order, nested,
// each with the value of its own notification, exactly when the value changed.
class SimulatedControl final : public PanelControl
{
public:
    SimulatedControl(int minimum, int maximum, int value);

    int value() const override { return m_value; }
    int minimum() const override { return m_minimum; }
    int maximum() const override { return m_maximum; }
    void setValue(int value) override;
    void setMinimum(int minimum) override;
    void setMaximum(int maximum) override;
    void setRange(int minimum, int maximum);

    // Like a connection to the control's valueChanged(int).
    void onValueChanged(std::function<void(int)> receiver);

private:
    int m_minimum;
    int m_maximum;
    int m_value;
    std::vector<std::function<void(int)>> m_receivers;
};

// The controls the panel drives; not owned.
struct PanelControls {
    PanelControl *blockSizeSlider = nullptr;
    PanelControl *nbPasseSlider = nullptr;
    PanelControl *nbPasseSpinBox = nullptr;
    PanelControl *imgBaseSizeSpinBox = nullptr;
    PanelControl *borderSizeSpinBox = nullptr;
};

// The engine parameters the panel reads and writes, wherever they live.
struct PanelFields {
    int &blockSize;
    int &nbPasse;
    int &imgBaseSize;
    int &borderSize;
    float &ratio;
    bool &tileVariable;
    const int &refWidth;
    const int &refHeight;
};

// What only the window does. Any of them may be empty.
struct PanelHooks {
    std::function<void()> updateResolution;
    std::function<void(int)> setPassSliderMaximumWidth;
    // After the tile size was moved for the passes: the status-bar notice.
    std::function<void()> tileSizeAdjusted;
    // Mode switch: show and hide the mode's widgets, rename the tile-size label.
    std::function<void(bool variable)> showModeWidgets;
};

// The handlers and helpers of the parameter panel. A QObject only so that the window can own it.
class ParamPanel : public QObject
{
public:
    ParamPanel(PanelFields fields, PanelControls controls, PanelHooks hooks,
               QObject *parent = nullptr);

    // Handlers of the controls (the value of the notification).
    void blockSizeChanged(int value);
    void passesChanged(int value);
    void tileSizeChanged(int value);
    void borderChanged(int value);
    // After the ratio was set, whatever the slider's position.
    void ratioChanged();

    // The mode buttons, once the other button is unchecked.
    void switchMode(bool variable);
    // What choosing a reference runs, once its size is known.
    void referenceLoaded();

    void updateBlockSizeRange();
    void updatePassRange();
    void paramAuto();
    void trouveUnCertainNombreDePasse(int nbPasseSouhaite);
    void fitTileSizeToPasses();

    // The largest pass count the tile sizes allow for the current ratio (the tile-size spin box
    // must be able to hold the largest tiles).
    int passLimit() const;

private:
    void setBlockSizeSlider(int value);
    void setTileSizeSpinBox(int value);
    void refreshResolution();

    PanelFields f;
    PanelControls c;
    PanelHooks h;
};

// The start-up values of the window's parameters.
struct PanelValues {
    int blockSize = 20;
    int nbPasse = 0;
    int imgBaseSize = 50;
    int borderSize = 5;
    float ratio = 1.0f;
    bool tileVariable = false;
    int refWidth = 0;
    int refHeight = 0;
};

// The panel as the window has it right after start-up, without widgets: the form's ranges and
// start values, its slider/spin-box couplings connected before the handlers, the parameters the
// settings reader forces, then the switch to variable mode.
class SimulatedPanel
{
public:
    SimulatedPanel();

    // Moves the ratio slider to the preset of that ratio; a ratio no preset has is set directly
    // and handled as the slider's handler handles any position.
    void chooseRatio(float ratio);
    // Clicks the button of that mode (clicking the one already in force changes nothing).
    void chooseMode(bool variable);
    void loadReference(int width, int height);

    PanelValues values;
    SimulatedControl blockSizeSlider{6, 1000, 50};
    SimulatedControl nbPasseSlider{2, 7, 4};
    SimulatedControl nbPasseSpinBox{2, 7, 5};
    SimulatedControl imgBaseSizeSlider{20, 256, 60};
    SimulatedControl imgBaseSizeSpinBox{4, 1024, 60};
    SimulatedControl borderSizeSlider{0, 20, 5};
    SimulatedControl borderSizeSpinBox{0, 100, 5};
    SimulatedControl ratioSlider{0, 5, 2};
    ParamPanel panel;
    // What the window would show: the pass slider's width limit, how many tile-size notices went
    // to the status bar and how often the information group was refreshed.
    int passSliderMaximumWidth = 0;
    int tileNotices = 0;
    int resolutionUpdates = 0;
};

#endif
