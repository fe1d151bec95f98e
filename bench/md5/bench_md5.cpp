// MD5 over 1 MiB buffers: the foundation's digest against OpenSSL's EVP MD5, then the ratio of
// their throughputs (ours / OpenSSL; the goal is at least 0.8).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/rounds.h"
#include "public/base/md5.h"

namespace {

// 1 << 20 is 1,048,576 bytes.
constexpr size_t kBufferSize = 1 << 20;

// The buffer is built once, on first use. Each xorshift32 step (shifts 13, 17, 5) keeps the low
// byte of its state, so every run hashes the same bytes.
const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> b(kBufferSize);
        // A nonzero seed is needed: xorshift started from zero stays at zero.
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
        // 1,048,576 bytes fit in unsigned, so the cast keeps the full length.
        Vantor::Md5Update(ctx, data.data(), static_cast<unsigned>(data.size()));
        Vantor::Md5Final(ctx);
        benchmark::DoNotOptimize(ctx.digest);
    }
    // The byte count gives bytes_per_second, the metric that the comparison reads.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}
BENCHMARK(BM_VantorMd5);

void BM_OpensslMd5(benchmark::State& state) {
    const auto& data = Buffer();
    // One context is reused, and EVP_DigestInit_ex resets it at the start of every round.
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

}  // namespace

int main(int argc, char** argv) {
    if (vt::bench::Init("md5", &argc, argv)) {
        vt::bench::Comparison c;
        c.what = "1 MiB buffers, bytes/s: ours / OpenSSL";
        c.ours = "^BM_VantorMd5$", c.baseline = "^BM_OpensslMd5$";
        // metric_is_cost false marks higher throughput as better.
        c.metric = "bytes_per_second", c.metric_is_cost = false, c.goal = 0.8;
        vt::bench::Compare(c);
    }
    return vt::bench::Finish();
}
