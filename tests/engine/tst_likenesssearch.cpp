// The likeness search through its tree against the plain search over every picture: the same
// pictures, in the same order, with the same variants and costs, ties included.

#include <QtTest>

#include "likenesssearch.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace {

// Every picture's best variant (the earliest on a tie), the best `keep` of them in order.
std::vector<LikenessCandidate> everyPicture(const std::vector<quint8> &fine, int perTile, const quint8 *block, double beta,
                                            int keep, const std::function<bool(int)> &allowed)
{
    // A signature takes 192 bytes, so variant v starts at byte v * 192.
    const int variants = static_cast<int>(fine.size() / 192);
    std::vector<LikenessCandidate> all;
    // The last picture may be short: 2000 variants at 6 per picture give q up to 333, which holds
    // only variants 1998 and 1999.
    for (int q = 0; q * perTile < variants; ++q) {
        if (!allowed(q))
            continue;
        // Variant -1 means nothing chosen yet, so the first variant is taken whatever its cost.
        // After that the strict comparison leaves an equal later one out.
        LikenessCandidate best{0, q, -1};
        for (int v = q * perTile; v < std::min(variants, (q + 1) * perTile); ++v) {
            const double cost = likenessScaledCost(fine.data() + static_cast<size_t>(v) * 192, block, beta);
            if (best.variant < 0 || cost < best.cost)
                best = {cost, q, v};
        }
        all.push_back(best);
    }
    std::sort(all.begin(), all.end(), likenessBetter);
    // Taking the smaller size keeps resize from padding the list with empty candidates. With 300
    // variants in 50 pictures, the filter leaves 33, fewer than the 80 asked for.
    all.resize(std::min(all.size(), static_cast<size_t>(keep)));
    return all;
}

// A library of `variants` signatures drawn around `bases` random ones, each value moved by up to
// `noise` (0: exact copies, so every cost has many equal ones).
std::vector<quint8> nearTwins(int variants, int bases, int noise, std::mt19937 &random)
{
    std::vector<std::array<quint8, 192>> base(static_cast<size_t>(bases));
    for (auto &b : base)
        for (quint8 &x : b)
            x = static_cast<quint8>(random() % 256);
    std::vector<quint8> fine(static_cast<size_t>(variants) * 192);
    for (int v = 0; v < variants; ++v) {
        const auto &b = base[random() % base.size()];
        for (int i = 0; i < 192; ++i) {
            // Noise 3 gives random() % 7 - 3, so -3 to 3. Noise 0 draws no number at all.
            const int moved = b[static_cast<size_t>(i)] + (noise > 0 ? static_cast<int>(random() % (2 * noise + 1)) - noise : 0);
            // Without the clamp the cast would wrap: 250 + 20 would become 14 instead of 255.
            fine[static_cast<size_t>(v) * 192 + i] = static_cast<quint8>(std::clamp(moved, 0, 255));
        }
    }
    return fine;
}

} // namespace

// Runs one data-driven test: each row builds its own library and blocks, then holds the search's
// answers against everyPicture.
class TestLikenessSearch : public QObject
{
    Q_OBJECT

private slots:
    void sameAsEveryPicture_data();
    void sameAsEveryPicture();
};

void TestLikenessSearch::sameAsEveryPicture_data()
{
    // Values in the rows below are streamed in the order of these columns, and QFETCH finds them
    // by the same names and types.
    QTest::addColumn<int>("variants");
    QTest::addColumn<int>("perTile");
    QTest::addColumn<int>("bases");
    QTest::addColumn<int>("noise");
    QTest::addColumn<int>("keep");
    QTest::addColumn<double>("alpha");
    QTest::addColumn<bool>("grouped"); // variants of equal cells in one class, as the library makes them
    QTest::addColumn<bool>("filtered"); // only some pictures allowed

    QTest::newRow("near twins, six variants") << 3000 << 6 << 40 << 3 << 137 << 0.5 << true << false;
    QTest::newRow("spread twins") << 3000 << 6 << 30 << 20 << 137 << 0.5 << true << false;
    QTest::newRow("exact copies, ties everywhere") << 2400 << 6 << 12 << 0 << 60 << 0.5 << true << false;
    QTest::newRow("copies in classes of their own") << 1200 << 2 << 10 << 0 << 40 << 0.5 << false << false;
    QTest::newRow("one variant, no pull") << 2000 << 1 << 25 << 2 << 121 << 0.0 << true << false;
    QTest::newRow("whole pull, filtered") << 2000 << 8 << 30 << 1 << 30 << 1.0 << true << true;
    QTest::newRow("keep above the pictures") << 300 << 6 << 5 << 4 << 80 << 0.5 << true << true;
    QTest::newRow("keep every one of many pictures") << 6000 << 1 << 60 << 8 << 6000 << 0.5 << true << false;
    QTest::newRow("keep one") << 2000 << 6 << 50 << 6 << 1 << 0.3 << true << false;
}

void TestLikenessSearch::sameAsEveryPicture()
{
    QFETCH(int, variants);
    QFETCH(int, perTile);
    QFETCH(int, bases);
    QFETCH(int, noise);
    QFETCH(int, keep);
    QFETCH(double, alpha);
    QFETCH(bool, grouped);
    QFETCH(bool, filtered);
    // The seed comes from the row alone, so a failing row fails again with the same data. The
    // blocks further down continue the same sequence, so an added draw changes all that follow.
    std::mt19937 random(static_cast<unsigned>(variants * 31 + bases));
    const std::vector<quint8> fine = nearTwins(variants, bases, noise, random);
    // Equals 1 - (1 - alpha)²: alpha 0.5 gives 0.75, while 0 and 1 stay as they are.
    const double beta = 2 * alpha - alpha * alpha;

    // Classes: equal cells together (numbered by their first variant), or one per variant.
    std::vector<int> classOf(static_cast<size_t>(variants));
    int classes = 0;
    std::map<std::vector<quint8>, int> seen;
    for (int v = 0; v < variants; ++v) {
        const std::vector<quint8> cells(fine.begin() + v * 192, fine.begin() + (v + 1) * 192);
        // Without grouping the lookup counts as failed, so even an exact copy opens a new class.
        const auto found = grouped ? seen.find(cells) : seen.end();
        if (found != seen.end()) {
            classOf[static_cast<size_t>(v)] = found->second;
        } else {
            classOf[static_cast<size_t>(v)] = classes;
            // For a copy in an ungrouped row emplace inserts nothing, but classes++ is still
            // evaluated, so the numbers stay distinct.
            seen.emplace(cells, classes++);
        }
    }
    // Class k owns members[memberStart[k]] up to, but not including, members[memberStart[k + 1]],
    // in ascending order. For classOf 0, 1, 0 the members are 0, 2, 1 and the starts 0, 2, 3.
    std::vector<int> memberStart(static_cast<size_t>(classes) + 1, 0), members;
    for (int k = 0; k < classes; ++k) {
        for (int v = 0; v < variants; ++v)
            if (classOf[static_cast<size_t>(v)] == k)
                members.push_back(v);
        memberStart[static_cast<size_t>(k) + 1] = static_cast<int>(members.size());
    }
    LikenessClasses library;
    // The library holds bare pointers into fine, memberStart and members, so these vectors must
    // stay alive and unresized while it is in use.
    library.fine = fine.data();
    library.variants = variants;
    library.perTile = perTile;
    // Rounds up to count a short last picture, as everyPicture does: (2000 + 5) / 6 = 334.
    library.pictures = (variants + perTile - 1) / perTile;
    library.classes = classes;
    library.memberStart = memberStart.data();
    library.members = members.data();

    const std::function<bool(int)> allowed = [&](int q) { return !filtered || q % 3 != 1; };
    // Blocks: near the library's signatures, equal to one of its variants, uniform, and far.
    std::vector<std::array<quint8, 192>> blocks;
    for (int b = 0; b < 20; ++b) {
        std::array<quint8, 192> block;
        const int v = static_cast<int>(random() % static_cast<unsigned>(variants));
        for (int i = 0; i < 192; ++i) {
            const int moved = fine[static_cast<size_t>(v) * 192 + i] + static_cast<int>(random() % 21) - 10;
            // Blocks 0, 3, 6 and so on copy a variant exactly; the others move each value by -10
            // to 10. The draw above happens in both cases.
            block[static_cast<size_t>(i)] = static_cast<quint8>(b % 3 == 0 ? fine[static_cast<size_t>(v) * 192 + i] : std::clamp(moved, 0, 255));
        }
        blocks.push_back(block);
    }
    std::array<quint8, 192> uniform;
    uniform.fill(128);
    blocks.push_back(uniform);
    std::array<quint8, 192> far;
    for (int i = 0; i < 192; ++i)
        far[static_cast<size_t>(i)] = i % 2 ? 255 : 0;
    blocks.push_back(far);
    // The repeat of block 1 lands at index 22, so in groups of three the same block is searched in
    // two different groups.
    blocks.push_back(blocks[1]);

    for (const int threads : {1, 4}) {
        LikenessSearch search;
        search.build(library, beta, threads);
        QVERIFY(search.built());
        auto compare = [&](const std::vector<LikenessCandidate> &found, size_t b, const char *how) {
            const std::vector<LikenessCandidate> expected = everyPicture(fine, perTile, blocks[b].data(), beta, keep, allowed);
            // The sizes are compared first because the loop indexes both lists; on a mismatch
            // QCOMPARE returns from the lambda before it.
            QCOMPARE(found.size(), expected.size());
            for (size_t i = 0; i < found.size(); ++i) {
                const QString where = QStringLiteral("%1: block %2, place %3, %4 threads").arg(how).arg(b).arg(i).arg(threads);
                QVERIFY2(found[i].picture == expected[i].picture, qPrintable(where));
                QVERIFY2(found[i].variant == expected[i].variant, qPrintable(where));
                // Costs are compared exactly, with no tolerance, so the search has to arrive at
                // the very same double as likenessScaledCost in everyPicture.
                QVERIFY2(found[i].cost == expected[i].cost, qPrintable(where));
            }
        };
        for (size_t b = 0; b < blocks.size(); ++b)
            compare(search.best(blocks[b].data(), keep, filtered ? &allowed : nullptr), b, "alone");
        // bestOfGroup is given no filter, so its results could not match an expectation built from
        // only the allowed pictures.
        if (filtered)
            continue;
        // Blocks searched together: groups as large as they go (23 blocks: one whole group and
        // the rest), then by three.
        for (const int size : {LikenessSearch::kGroup, 3}) {
            for (size_t first = 0; first < blocks.size(); first += static_cast<size_t>(size)) {
                // The last group takes what is left: by three, first = 21 leaves 2 of the 23
                // blocks.
                const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(size), blocks.size() - first));
                // Sized for the largest group; only the first n entries are set, and n is what
                // tells the search where to stop.
                const quint8 *group[LikenessSearch::kGroup];
                for (int b = 0; b < n; ++b)
                    group[b] = blocks[first + static_cast<size_t>(b)].data();
                std::vector<LikenessCandidate> found[LikenessSearch::kGroup];
                search.bestOfGroup(group, n, keep, found);
                for (int b = 0; b < n; ++b)
                    compare(found[b], first + static_cast<size_t>(b), "together");
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestLikenessSearch)
#include "tst_likenesssearch.moc"
