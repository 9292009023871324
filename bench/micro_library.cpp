// Micro-benchmarks of the per-picture work of the library analysis: decoding one photo-sized JPEG
// and shrinking it to library size. Built only where Google Benchmark is installed.

#include "imageload.h"
#include "tilelibrary.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// A deterministic picture with enough texture that the JPEG coder does real work.
QImage texturedPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27);
            line[x] = qRgb((x * 255 / width + noise) & 255, (y * 255 / height + noise) & 255, ((x + y) / 4 + noise) & 255);
        }
    }
    return image;
}

void BM_loadPicture(benchmark::State &st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    texturedPicture(int(st.range(0)), int(st.range(1))).save(path, "jpg", 90);
    for (auto _ : st) {
        QImage image = loadPicture(path);
        benchmark::DoNotOptimize(image.constBits());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_loadPicture)->Args({1024, 768})->Args({768, 1024})->Unit(benchmark::kMillisecond);

void BM_shrinkForLibrary(benchmark::State &st)
{
    const QImage picture = texturedPicture(int(st.range(0)), int(st.range(1)));
    for (auto _ : st) {
        QImage image = shrinkForLibrary(picture);
        benchmark::DoNotOptimize(image.constBits());
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_shrinkForLibrary)->Args({1024, 768})->Args({1024, 300})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // image plugins are found through the application object
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
