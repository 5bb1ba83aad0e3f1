// Parsing and serializing a few typical URLs of the program: service pages, a relative join,
// a deep link and a host that goes through UTS #46.

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "url/url.h"

namespace {

constexpr std::array<std::string_view, 5> kUrls = {
    "https://ovix.app/desktop/notch",
    "https://ovix.app/search?q=what+is+a+url&mode=deep#result-3",
    "ovix://auth/callback?code=0123456789abcdef&state=fedcba9876543210",
    "ovix-app://localhost/index.html?offline=1&reason=dns",
    "https://b\xC3\xBC"
    "cher.example/k\xC3\xA4"
    "se?x=1",
};

void BM_UrlParse(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view text : kUrls) {
      auto url = ovix::url::Url::parse(text);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kUrls.size()));
}
BENCHMARK(BM_UrlParse);

void BM_UrlJoinAndSerialize(benchmark::State& state) {
  const auto base = ovix::url::Url::parse("https://ovix.app/");
  for (auto _ : state) {
    auto url = ovix::url::Url::parse("/library/item/../other?tab=2#top", &*base);
    std::string href = url->href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(BM_UrlJoinAndSerialize);

}  // namespace
