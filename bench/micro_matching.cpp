// Micro-benchmark of the matching alone at library sizes from 2,000 to 100,000 pictures, on real
// signatures: the variants of the corpus's library-large (tiles of 50 x 50, six orientations)
// against the blocks of its reference (blocks of 30, the fixed automatic grid), distance 1 (and 0).
//
//   tesra-microbench-matching [--benchmark_filter=...]      (TESRA_CORPUS, default /work/corpus)
//
// Larger libraries are made of the 2,000 pictures over again, as hard-linked folders give
// ("copies": the same signatures, so every choice ties with its earlier copies), or with every
// copy's cell means moved by up to 6 levels ("distinct": no two pictures alike).
// Arguments: pictures / distinct (0 or 1) / threads (0 = all cores) / distance.

#include "candidateindex.h"
#include "matching.h"
#include "sampling.h"
#include "tilelibrary.h"
#include "variants.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

struct Corpus {
    QList<ImgBase> variants; // of library-large, means only
    BlockGrid grid;
    int columns = 0;
    int rows = 0;
};

const Corpus &corpus()
{
    static const Corpus loaded = [] {
        Corpus c;
        const QByteArray env = qgetenv("TESRA_CORPUS");
        const QString root = env.isEmpty() ? QStringLiteral("/work/corpus") : QString::fromLocal8Bit(env);
        MosaicState state;
        analyseBaseDir(state, QDir(root + QStringLiteral("/library-large")), {});
        state.imgBaseSize = 50;
        state.ratio = 1.0f;
        state.flip = 2;
        if (!iniMoy(state)) {
            std::fprintf(stderr, "no usable picture in %s/library-large\n", qPrintable(root));
            std::exit(1);
        }
        for (ImgBase v : state.listImgBase.at(0).images) {
            v.img = QImage();
            c.variants.append(v);
        }
        state.pathRef = root + QStringLiteral("/reference.jpg");
        const QSize size = QImageReader(state.pathRef).size();
        state.refWidth = size.width();
        state.refHeight = size.height();
        state.blockSize = 30;
        state.numPasse = 0;
        if (!echantiollonageRef(state)) {
            std::fprintf(stderr, "cannot sample %s\n", qPrintable(state.pathRef));
            std::exit(1);
        }
        c.grid = state.blocks.at(0);
        c.rows = c.grid.size();
        c.columns = c.grid.at(0).size();
        return c;
    }();
    return loaded;
}

QList<BaseDir> library(int pictures, bool distinct)
{
    const Corpus &c = corpus();
    const int perPicture = 6;
    const int base = c.variants.size() / perPicture;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> shift(-6, 6);
    BaseDir dir;
    dir.images.reserve(pictures * perPicture);
    for (int p = 0; p < pictures; ++p) {
        for (int v = 0; v < perPicture; ++v) {
            ImgBase img = c.variants.at((p % base) * perPicture + v);
            if (distinct && p >= base)
                for (auto &channel : img.mean)
                    for (int &m : channel)
                        m = std::clamp(m + shift(rng), 0, 255);
            dir.images.append(img);
        }
    }
    return {dir};
}

void BM_matching(benchmark::State &st)
{
    const Corpus &c = corpus();
    MosaicState state;
    state.flip = 2;
    state.distanceMin = int(st.range(3));
    state.threads = int(st.range(2));
    state.listImgBase = library(int(st.range(0)), st.range(1) != 0);
    for (auto _ : st) {
        state.blocks = {c.grid};
        determinationImgBase(state, c.columns, c.rows);
    }
    st.counters["variants"] = double(state.listImgBase.at(0).images.size());
    st.counters["blocks"] = double(c.columns * c.rows);
}
BENCHMARK(BM_matching)
    ->ArgNames({"pictures", "distinct", "threads", "distance"})
    ->Args({2000, 0, 0, 1})
    ->Args({20000, 0, 0, 1})
    ->Args({100000, 0, 0, 1})
    ->Args({20000, 1, 0, 1})
    ->Args({100000, 1, 0, 1})
    ->Args({2000, 0, 1, 1})
    ->Args({100000, 0, 1, 1})
    ->Args({100000, 1, 1, 1})
    ->Args({2000, 0, 0, 0})
    ->Args({2000, 0, 1, 0})
    ->Args({100000, 0, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Building the candidate index alone (part of every matching call above).
void BM_candidateIndex(benchmark::State &st)
{
    const QList<BaseDir> variants = library(int(st.range(0)), st.range(1) != 0);
    for (auto _ : st) {
        const CandidateIndex index(variants, 6, 0);
        benchmark::DoNotOptimize(index.count());
    }
}
BENCHMARK(BM_candidateIndex)
    ->ArgNames({"pictures", "distinct"})
    ->Args({2000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    corpus();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
