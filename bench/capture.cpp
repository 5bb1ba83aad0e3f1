// The screenshot's area road on one synthetic 3840 x 2160 capture, side by side in one run:
//  - ours: crop view, triangle resize to 2000 px (a few threads for a capture this large), JPEG
//    quality 85 encoded row by row beside the resize, with a workspace kept between captures as
//    the program keeps it;
//  - ImageMagick's convert doing the same crop, triangle resize and quality on the same pixels (a
//    PAM file in a temporary folder), once with its default threads and once with one thread;
//  - a bare TurboJPEG encode of the already resized image: the floor any road pays.
// Then the extra memory a 5120 x 2880 capture needs, counted by an allocator that sees every
// malloc in the process (TurboJPEG's own included). The aims are printed after the table.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "image/crop.h"
#include "image/encode.h"
#include "image/resample.h"
#include "image/sizes.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OVIX_COUNT_ALLOCATIONS 0  // the sanitizers own malloc
#else
#define OVIX_COUNT_ALLOCATIONS 1
#endif

// ---- A counting allocator: the executable's malloc family wraps glibc's and keeps live and peak
// bytes (usable sizes), for every caller in the process.
namespace {
std::atomic<std::int64_t> live_bytes{0}, peak_bytes{0};
}  // namespace

#if OVIX_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
void note_allocated(void* p) {
  if (!p) return;
  const auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}
void note_freed(void* p) {
  if (p) live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  void* p = __libc_malloc(size);
  note_allocated(p);
  return p;
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  void* p = __libc_calloc(count, size);
  note_allocated(p);
  return p;
}
extern "C" void* realloc(void* old, std::size_t size) noexcept {
  const auto old_size = old ? static_cast<std::int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, size);
  if (p || size == 0) {
    live_bytes.fetch_sub(old_size);
    note_allocated(p);
  }
  return p;
}
extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept {
  void* p = __libc_memalign(alignment, size);
  note_allocated(p);
  return p;
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
extern "C" void free(void* p) noexcept {
  note_freed(p);
  __libc_free(p);
}
#endif

namespace {

using namespace ovix;
using namespace ovix::image;

constexpr double MB = 1024.0 * 1024.0;
constexpr AreaFraction bench_area{0.1, 0.1, 0.8, 0.8};  // 3072 x 1728 of 3840 x 2160

// A desktop-like picture: a soft background, window-sized panels, fine stripes and a little noise,
// so the encoder and the filter see both flat areas and detail.
platform::RgbaImage synthetic_capture(std::uint32_t width, std::uint32_t height) {
  platform::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  std::uint32_t noise = 12345;
  std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      noise = noise * 1664525u + 1013904223u;
      const bool panel = (x / 640 + y / 360) % 3 == 1;
      const bool stripe = panel && (y % 18 < 2 || (x % 9 < 1 && y % 40 < 30));
      const int grain = static_cast<int>(noise >> 28) - 8;
      const int r = stripe ? 30 : panel ? 240 : static_cast<int>(40 + x * 120 / width);
      const int g = stripe ? 30 : panel ? 242 : static_cast<int>(60 + y * 100 / height);
      const int b = stripe ? 40 : panel ? 245 : 150;
      p[0] = static_cast<std::uint8_t>(std::clamp(r + grain, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + grain, 0, 255));
      p[3] = 255;
    }
  }
  return image;
}

struct Fixture {
  platform::RgbaImage capture = synthetic_capture(3840, 2160);
  RgbaView crop = *crop_to_area_fraction(capture, bench_area);
  std::uint32_t crop_x = static_cast<std::uint32_t>((crop.pixels - capture.pixels.data()) % crop.stride / 4);
  std::uint32_t crop_y = static_cast<std::uint32_t>((crop.pixels - capture.pixels.data()) / crop.stride);
  ImageSize resized_size = final_size(crop.size());
  std::vector<std::uint8_t> resized;  // the crop already resized, for the bare encode
  std::filesystem::path folder;
  std::filesystem::path pam;

  Fixture() {
    resized.resize(std::size_t{resized_size.width} * resized_size.height * 4);
    ResampleScratch scratch;
    resample_triangle(crop, resized_size, scratch, resized);

    char pattern[] = "/tmp/ovix-bench-capture-XXXXXX";
    if (const char* made = mkdtemp(pattern)) folder = made;
    pam = folder / "capture.pam";
    std::ofstream out(pam, std::ios::binary);
    out << "P7\nWIDTH " << capture.width << "\nHEIGHT " << capture.height
        << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(capture.pixels.data()),
              static_cast<std::streamsize>(capture.pixels.size()));
  }
  ~Fixture() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_AreaRoad_Ours(benchmark::State& state) {
  Fixture& f = fixture();
  CaptureWorkspace workspace;  // kept across captures, as the program keeps it
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto crop = crop_to_area_fraction(f.capture, bench_area);
    auto jpeg = downscale_and_encode_jpeg(*crop, workspace);
    if (!jpeg) return state.SkipWithError(jpeg.error().c_str());
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  state.counters["jpeg_KB"] = static_cast<double>(bytes) / 1024;
}

const char* convert_program() {
  if (const char* chosen = std::getenv("OVIX_CONVERT")) return chosen;
  return OVIX_IMAGEMAGICK_CONVERT;
}

// `convert` as a child process on the PAM file: the same crop, triangle filter, size and quality,
// 4:2:0 chroma like ours. With `threads` 0 it uses its own default.
void run_convert(benchmark::State& state, int threads) {
  Fixture& f = fixture();
  const std::string program = convert_program();
  if (program.empty() || program.find("NOTFOUND") != std::string::npos || access(program.c_str(), X_OK) != 0) {
    return state.SkipWithError("ImageMagick's convert was not found (install imagemagick, or set OVIX_CONVERT)");
  }
  const std::string out = (f.folder / "convert.jpg").string();
  std::vector<std::string> args = {program};
  if (threads > 0) args.insert(args.end(), {"-limit", "thread", std::to_string(threads)});
  args.insert(args.end(), {f.pam.string(), "-alpha", "off", "-crop",
                           std::to_string(f.crop.width) + "x" + std::to_string(f.crop.height) + "+" +
                               std::to_string(f.crop_x) + "+" + std::to_string(f.crop_y),
                           "+repage", "-filter", "Triangle", "-resize",
                           std::to_string(f.resized_size.width) + "x" + std::to_string(f.resized_size.height) + "!",
                           "-sampling-factor", "2x2", "-quality", "85", out});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  for (auto _ : state) {
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      return state.SkipWithError("convert could not be started");
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("convert failed");
  }
  std::error_code ignored;
  state.counters["jpeg_KB"] = static_cast<double>(std::filesystem::file_size(out, ignored)) / 1024;
}

void BM_AreaRoad_Convert(benchmark::State& state) { run_convert(state, 0); }
void BM_AreaRoad_ConvertOneThread(benchmark::State& state) { run_convert(state, 1); }

// TurboJPEG alone on the resized pixels, into a buffer allocated once: the same format, chroma
// and quality as our road's last step.
void BM_BareEncode_Resized(benchmark::State& state) {
  Fixture& f = fixture();
  tjhandle handle = tjInitCompress();
  const int width = static_cast<int>(f.resized_size.width), height = static_cast<int>(f.resized_size.height);
  unsigned long capacity = tjBufSize(width, height, TJSAMP_420);
  unsigned char* buffer = tjAlloc(static_cast<int>(capacity));
  unsigned long size = 0;
  for (auto _ : state) {
    size = capacity;
    if (tjCompress2(handle, f.resized.data(), width, width * 4, height, TJPF_RGBX, &buffer, &size, TJSAMP_420, 85,
                    TJFLAG_NOREALLOC) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.counters["jpeg_KB"] = static_cast<double>(size) / 1024;
  tjFree(buffer);
  tjDestroy(handle);
}

// The overlay's frozen image of the same capture (2560 px, quality 82): it stands between the
// capture and the overlay showing.
void BM_DisplayCopy_Ours(benchmark::State& state) {
  Fixture& f = fixture();
  CaptureWorkspace workspace;
  for (auto _ : state) {
    auto jpeg = encode_display_copy(view_of(f.capture), workspace);
    if (!jpeg) return state.SkipWithError(jpeg.error().c_str());
    benchmark::DoNotOptimize(jpeg->data());
  }
}

// Extra memory of one 5120 x 2880 capture beyond its own pixels: the peak of live bytes above what
// was live before the capture's images were made, with a fresh workspace (every buffer allocated
// during the capture) and with the workspace kept from the capture before.
void BM_Memory5120x2880(benchmark::State& state) {
  const bool area = state.range(0) != 0;
  const platform::RgbaImage capture = synthetic_capture(5120, 2880);
  const double capture_bytes = static_cast<double>(capture.pixels.size());
  std::int64_t extra_fresh = 0, extra_kept = 0;
  CaptureWorkspace::Sizes sizes;

  auto one_capture = [&](CaptureWorkspace& workspace) {
    const std::int64_t before = live_bytes.load();
    peak_bytes.store(before);
    if (area) {
      // The area road makes the frozen image first, keeps it while the user selects, then crops.
      auto frozen = encode_display_copy(view_of(capture), workspace);
      const auto crop = crop_to_area_fraction(capture, bench_area);
      auto reply = downscale_and_encode_jpeg(*crop, workspace);
      benchmark::DoNotOptimize(frozen.ok() && reply.ok());
    } else {
      auto reply = downscale_and_encode_jpeg(view_of(capture), workspace);
      benchmark::DoNotOptimize(reply.ok());
    }
    return peak_bytes.load() - before;
  };

  for (auto _ : state) {
    CaptureWorkspace workspace;
    extra_fresh = one_capture(workspace);
    extra_kept = one_capture(workspace);
    sizes = workspace.sizes();
  }
  if (!OVIX_COUNT_ALLOCATIONS) return state.SkipWithError("allocations are not counted under a sanitizer");
  state.counters["capture_MB"] = capture_bytes / MB;
  state.counters["extra_fresh_MB"] = static_cast<double>(extra_fresh) / MB;
  state.counters["extra_kept_MB"] = static_cast<double>(extra_kept) / MB;
  state.counters["x_capture"] = static_cast<double>(extra_fresh) / capture_bytes;
  state.counters["ws_resample_KB"] = static_cast<double>(sizes.resample) / 1024;
  state.counters["ws_resized_MB"] = static_cast<double>(sizes.resized) / MB;
  state.counters["ws_encoder_MB"] = static_cast<double>(sizes.encoder) / MB;
}

BENCHMARK(BM_AreaRoad_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaRoad_Convert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaRoad_ConvertOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareEncode_Resized)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayCopy_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memory5120x2880)->ArgName("area")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration (and counters) for the summary.
class Collecting : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, benchmark::BenchmarkReporter::Run> runs;
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const auto& run : reports) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) runs[run.benchmark_name()] = run;
    }
    ConsoleReporter::ReportRuns(reports);
  }
};

void print_aims(const Collecting& collected) {
  auto seconds = [&](const std::string& name) -> double {
    const auto it = collected.runs.find(name);
    return it == collected.runs.end() ? 0 : it->second.GetAdjustedRealTime();
  };
  auto counter = [&](const std::string& name, const char* key) -> double {
    const auto it = collected.runs.find(name);
    if (it == collected.runs.end()) return -1;
    const auto c = it->second.counters.find(key);
    return c == it->second.counters.end() ? -1 : static_cast<double>(c->second);
  };
  const double ours = seconds("BM_AreaRoad_Ours/real_time");
  const double convert = seconds("BM_AreaRoad_Convert/real_time");
  const double convert_one = seconds("BM_AreaRoad_ConvertOneThread/real_time");
  const double bare = seconds("BM_BareEncode_Resized/real_time");
  std::printf("\nAims\n");
  if (ours > 0 && convert > 0) {
    std::printf("  convert / ours (default threads): %5.1fx   aim >= 3x: %s\n", convert / ours,
                convert / ours >= 3 ? "met" : "MISSED");
  }
  if (ours > 0 && convert_one > 0) std::printf("  convert / ours (one thread):      %5.1fx\n", convert_one / ours);
  if (ours > 0 && bare > 0) {
    std::printf("  ours / bare encode:               %5.2fx   aim <= 1.5x: %s\n", ours / bare,
                ours / bare <= 1.5 ? "met" : "MISSED");
  }
  for (const char* road : {"area:0", "area:1"}) {
    const double ratio = counter(std::string("BM_Memory5120x2880/") + road + "/iterations:1", "x_capture");
    if (ratio >= 0) {
      std::printf("  peak extra memory, %s road, fresh workspace: %.2fx the capture   aim < 1.5x: %s\n",
                  road[5] == '1' ? "area" : "full-screen", ratio, ratio < 1.5 ? "met" : "MISSED");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_aims(reporter);
  benchmark::Shutdown();
  return 0;
}
