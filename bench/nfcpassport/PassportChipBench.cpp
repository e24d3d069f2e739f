// The passport chip and its verification:
// - a full read of a virtual passport (BAC, EF.COM, EF.SOD, DG1, a 20 KiB DG2): the reader's own
//   time, the APDUs and bytes exchanged, and the time those bytes take on the air at ISO/IEC
//   14443's 424 kbit/s (8 bits a byte, framing left out: a lower bound of any real read);
// - passive authentication of one passport on the network, next to a bare OpenSSL CMS_verify of
//   the same EF.SOD against the same trusted certificate (the anchor).
// The benchmarks run off the main thread (bench/support/OffTheMainThreadMain.cpp): a read is waited
// for with a blocking get(), which the main thread may not do.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include <chrono>
#include <stdexcept>

#include "platform/nfcpassport/NFCPassportReader.hpp"
#include "platform/nfcpassport/Testing.hpp"
#include "platform/nfcpassport/Tlv.hpp"
#include "platform/nfcpassport/VirtualPassport.hpp"
#include "platform/ovra_mobile_kmp/ByteArray.hpp"
#include "platform/ovra_mobile_kmp/Jpeg.hpp"
#include "platform/ovra_mobile_kmp/PassiveAuthentication.hpp"

namespace {

using namespace nfcpassport;

constexpr double airBitsPerSecond = 424000.0;

std::shared_ptr<const VirtualPassport> issuePassport(std::size_t faceSize) {
  Bytes face(faceSize, 0x5A);
  face[0] = 0xFF, face[1] = 0xD8;
  return VirtualPassport::issue(
      PassportDetails{"Eriksson", "Anna Maria", "L898902C3", "UTO", "UTO", "740812", "F", "320415", face});
}

void FullRead(benchmark::State& state) {
  auto passport = issuePassport(20 * 1024);
  auto counters = std::make_shared<testing::ChipCounters>();
  NFCPassportReader reader(LogLevel::none, std::nullopt,
                           testing::faultyTransport(passport->transport(), testing::ChipFaults{}, counters));
  for (auto _ : state) {
    auto read = reader.readPassport(passport->mrzKey());
    benchmark::DoNotOptimize(read.get());
  }
  double reads = static_cast<double>(state.iterations());
  double bytes = static_cast<double>(counters->commandBytes + counters->responseBytes) / reads;
  state.counters["apdus_per_read"] = static_cast<double>(counters->commands) / reads;
  state.counters["bytes_per_read"] = bytes;
  state.counters["air_ms_at_424k"] = bytes * 8 / airBitsPerSecond * 1000;
}
BENCHMARK(FullRead)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Verification {
  std::shared_ptr<const VirtualPassport> passport = issuePassport(20 * 1024);
  std::vector<Bytes> trusted{testCountrySigningCertificate()};
};

void PassiveAuthentication(benchmark::State& state) {
  Verification fixture;
  auto proof = [](const Bytes& bytes) {
    auto object = std::make_shared<ovra_mobile_kmp::DataObject>();
    object->setData(ovra_mobile_kmp::toByteArray(bytes));
    return object;
  };
  const auto& files = fixture.passport->files();
  ovra_mobile_kmp::passport::Proofs proofs{
      {"sod", proof(files.at(DataGroupId::SOD))},
      {"dg1", proof(files.at(DataGroupId::DG1))},
      {"dg2", proof(files.at(DataGroupId::DG2))},
      {"selfie_image", proof(ovra_mobile_kmp::jpeg::encodeGrey(640, 480))}};
  for (auto _ : state) {
    if (ovra_mobile_kmp::passport::verifyProofs(proofs, fixture.trusted, false) !=
        ovra_mobile_kmp::ResponseStatus::verified) {
      state.SkipWithError("a genuine passport was rejected");
      break;
    }
  }
}
BENCHMARK(PassiveAuthentication)->Unit(benchmark::kMicrosecond);

void BareCmsVerify(benchmark::State& state) {
  Verification fixture;
  auto sod = tlv::read(fixture.passport->files().at(DataGroupId::SOD));
  const Bytes& certificateDer = fixture.trusted.front();
  const unsigned char* at = certificateDer.data();
  X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(certificateDer.size()));
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, certificate);
  for (auto _ : state) {
    const unsigned char* der = sod->value.data();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(sod->value.size()));
    BIO* out = BIO_new(BIO_s_mem());
    if (CMS_verify(cms, nullptr, store, nullptr, out, CMS_BINARY) != 1)
      state.SkipWithError("CMS_verify failed");
    BIO_free(out);
    CMS_ContentInfo_free(cms);
  }
  X509_STORE_free(store);
  X509_free(certificate);
}
BENCHMARK(BareCmsVerify)->Unit(benchmark::kMicrosecond);

}  // namespace
