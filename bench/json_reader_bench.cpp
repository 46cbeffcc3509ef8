// Parse-and-read cost of a typical stored record, to keep the strict reader
// close to nlohmann's own parse.
#include <benchmark/benchmark.h>

#include <optional>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace {

struct Row {
    std::string symbol;
    double entry = 0, stop = 0, qty = 0;
    std::optional<double> target;
    std::vector<std::string> tags;
};

vorlo::Status read_json(const vorlo::json::Ctx& c, const vorlo::json::Value& v, Row& r) {
    vorlo::json::ObjectReader rd(c, v, "Row");
    rd.req("symbol", r.symbol).req("entry", r.entry).req("stop", r.stop).req("qty", r.qty);
    rd.opt("target", r.target).def("tags", r.tags);
    return rd.finish();
}

const char* kText =
    R"({"symbol":"BTCUSDT","entry":64250.5,"stop":63100.25,"qty":0.015,"target":66000,)"
    R"("tags":["tv","breakout","4h"],"note":"unknown members are skipped"})";

void BM_StrictRead(benchmark::State& st) {
    for (auto _ : st) {
        auto r = vorlo::json::read_text<Row>(kText);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_StrictRead);

void BM_NlohmannParse(benchmark::State& st) {
    for (auto _ : st) {
        auto j = vorlo::Json::parse(kText);
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_NlohmannParse);

}  // namespace
