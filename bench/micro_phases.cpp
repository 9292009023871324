// Micro-benchmarks of the render phases: each optimised phase beside its plain form from the
// test tree (tests/perf/literal.cpp), on the same synthetic library and grid. Built only where
// Google Benchmark is installed.
//
//   tesra-microbench-phases [--benchmark_filter=...]
//
// The optimised phases run on all cores (MosaicState::threads 0) unless the benchmark's
// argument says otherwise (/1 = one thread).

#include "composition.h"
#include "literal.h"
#include "matching.h"
#include "variants.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

QImage texturedPicture(std::mt19937 &rng, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    const int r0 = int(rng() % 256), g0 = int(rng() % 256), b0 = int(rng() % 256);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((r0 + x + int(rng() % 16)) & 255, (g0 + y) & 255, (b0 + (x ^ y)) & 255);
    }
    return image;
}

// A library of photo-shaped pictures as the analysis leaves them (250 pixels on the short side).
void fillLibrary(MosaicState &state, int pictures)
{
    std::mt19937 rng(7);
    BaseDir dir;
    for (int i = 0; i < pictures; ++i) {
        ImgBase img;
        img.path = QStringLiteral("/library/p%1.jpg").arg(i);
        img.img = i % 3 == 0 ? texturedPicture(rng, 250, 333) : texturedPicture(rng, 333, 250);
        dir.images.append(img);
    }
    state.baseDirs.append(dir);
    state.imgBaseSize = 50;
    state.ratio = 1.0f;
    state.flip = 2;
    state.distanceMin = 1;
    state.color = true;
    state.hueFactor = 0.3f;
    state.saturationFactor = 0.3f;
    state.valueFactor = 0.85f;
}

// A rows x columns grid of blocks with random signatures.
BlockGrid randomGrid(int rows, int columns)
{
    std::mt19937 rng(11);
    BlockGrid grid(rows, QList<Block>(columns));
    for (auto &line : grid)
        for (Block &b : line)
            for (auto &channel : b.mean)
                for (int &m : channel)
                    m = int(rng() % 256);
    return grid;
}

constexpr int kPictures = 1000; // 6000 variants at six orientations
constexpr int kRows = 32;
constexpr int kColumns = 40;

void BM_iniMoy_literal(benchmark::State &st)
{
    MosaicState state;
    fillLibrary(state, kPictures);
    for (auto _ : st)
        literal::iniMoy(state);
}
BENCHMARK(BM_iniMoy_literal)->Unit(benchmark::kMillisecond);

void BM_iniMoy(benchmark::State &st)
{
    MosaicState state;
    fillLibrary(state, kPictures);
    state.threads = int(st.range(0));
    for (auto _ : st)
        iniMoy(state);
}
BENCHMARK(BM_iniMoy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_matching_literal(benchmark::State &st)
{
    MosaicState state;
    fillLibrary(state, kPictures);
    iniMoy(state);
    const BlockGrid grid = randomGrid(kRows, kColumns);
    for (auto _ : st) {
        state.blocks = {grid};
        literal::determinationImgBase(state, kColumns, kRows);
    }
}
BENCHMARK(BM_matching_literal)->Unit(benchmark::kMillisecond);

void BM_matching(benchmark::State &st)
{
    MosaicState state;
    fillLibrary(state, kPictures);
    iniMoy(state);
    state.threads = int(st.range(0));
    const BlockGrid grid = randomGrid(kRows, kColumns);
    for (auto _ : st) {
        state.blocks = {grid};
        determinationImgBase(state, kColumns, kRows);
    }
}
BENCHMARK(BM_matching)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Composition of one matched grid at colour level 2 into a fresh RGB666 image.
template<bool plain>
void composition(benchmark::State &st)
{
    MosaicState state;
    fillLibrary(state, kPictures);
    iniMoy(state);
    state.threads = plain ? 1 : int(st.range(0));
    state.blocks = {randomGrid(kRows, kColumns)};
    determinationImgBase(state, kColumns, kRows);
    const BlockGrid matched = state.blocks[0];
    for (auto _ : st) {
        state.blocks = {matched};
        QImage final(kColumns * 50, kRows * 50, QImage::Format_RGB666);
        if (plain)
            literal::ecritureImgFinal(state, &final, kColumns, kRows, nullptr, {});
        else
            ecritureImgFinal(state, &final, kColumns, kRows, nullptr, {});
        benchmark::DoNotOptimize(final.constBits());
    }
}
void BM_composition_literal(benchmark::State &st) { composition<true>(st); }
void BM_composition(benchmark::State &st) { composition<false>(st); }
BENCHMARK(BM_composition_literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_composition)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
