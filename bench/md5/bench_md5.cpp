// MD5 over 1 MiB buffers: the foundation's digest against OpenSSL's EVP MD5, then the ratio of
// their throughputs (ours / OpenSSL; the goal is at least 0.8).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "public/base/md5.h"

namespace {

constexpr size_t kBufferSize = 1 << 20;

const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> b(kBufferSize);
        uint32_t x = 2463534242u;
        for (auto& byte : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            byte = static_cast<unsigned char>(x);
        }
        return b;
    }();
    return buffer;
}

void BM_VantorMd5(benchmark::State& state) {
    const auto& data = Buffer();
    for (auto _ : state) {
        Vantor::Md5Context ctx;
        Vantor::Md5Update(ctx, data.data(), static_cast<unsigned>(data.size()));
        Vantor::Md5Final(ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_VantorMd5);

void BM_OpensslMd5(benchmark::State& state) {
    const auto& data = Buffer();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_OpensslMd5);

// Keeps the throughput of each benchmark so the ratio can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                throughput_[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Throughput(const std::string& name) const {
        auto it = throughput_.find(name);
        return it == throughput_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> throughput_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = reporter.Throughput("BM_VantorMd5");
    double openssl = reporter.Throughput("BM_OpensslMd5");
    if (ours > 0 && openssl > 0) {
        std::printf("MD5 throughput ratio (ours / OpenSSL): %.3f (goal >= 0.8)\n", ours / openssl);
    }
    benchmark::Shutdown();
    return 0;
}
