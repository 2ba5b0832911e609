#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "fax_test_files.h"
#include "faxservice/sip/libre.h"
#include "faxservice/sip/sip_sdp.h"

namespace tamberlo::fax {
namespace {

// Our side of a session description on 127.0.0.1:4000, with the far end's answer read into it.
class Description {
 public:
  Description() {
    // Parses the address text and port into the local socket address the session is built on.
    sa_set_str(&local_, "127.0.0.1", 4000);
    sdp_session_alloc(&session_, &local_);
  }
  ~Description() {
    // Both are reference-counted libre objects released with mem_deref.
    mem_deref(offer_);
    mem_deref(session_);
  }
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  sdp_session* Session() { return session_; }

  // Our offer as text.
  std::string Offer() {
    // The third argument asks sdp_encode for an offer rather than an answer.
    EXPECT_EQ(sdp_encode(&offer_, session_, true), 0);
    // The mbuf's bytes from 0 to end are the whole encoded offer.
    return std::string(reinterpret_cast<const char*>(offer_->buf), offer_->end);
  }

  // Reads the far end's answer, one media line with its attributes.
  int Answer(const std::string& media) {
    const std::string text =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n" + media;
    mbuf* answer = mbuf_alloc(text.size());
    mbuf_write_str(answer, text.c_str());
    // Writing leaves pos at the end of the buffer, and sdp_decode reads from pos, so pos must go
    // back to 0.
    answer->pos = 0;
    // false makes the text decode as an answer to our offer.
    const int err = sdp_decode(session_, answer, false);
    mem_deref(answer);
    return err;
  }

 private:
  sa local_{};
  sdp_session* session_ = nullptr;
  mbuf* offer_ = nullptr;
};

TEST(SipSdpTest, AudioOfferNamesPcmuAndPcma) {
  Description description;
  sdp_media* audio = nullptr;
  ASSERT_EQ(AddAudioMedia(description.Session(), 4000, &audio), 0);
  const std::string offer = description.Offer();
  // 0 and 8 are the static RTP payload types for PCMU and PCMA, both at 8000 Hz.
  EXPECT_NE(offer.find("m=audio 4000 RTP/AVP 0 8\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=rtpmap:0 PCMU/8000\r\n"), std::string::npos) << offer;
  EXPECT_NE(offer.find("a=rtpmap:8 PCMA/8000\r\n"), std::string::npos) << offer;
}

TEST(SipSdpTest, T38OfferCarriesOurAttributes) {
  Description description;
  sdp_media* image = nullptr;
  // The fields are version, maxBitRate, maxDatagram and redundancy, as the agreement test reads
  // them; a redundancy of 3 appears as t38UDPRedundancy.
  ASSERT_EQ(AddT38Media(description.Session(), 4000, T38Settings{0, 14400, 400, 3}, &image), 0);
  const std::string offer = description.Offer();
  for (const char* line : {"m=image 4000 udptl t38\r\n", "a=T38FaxVersion:0\r\n",
                           "a=T38MaxBitRate:14400\r\n", "a=T38FaxRateManagement:transferredTCF\r\n",
                           "a=T38FaxMaxDatagram:400\r\n", "a=T38FaxUdpEC:t38UDPRedundancy\r\n"})
    EXPECT_NE(offer.find(line), std::string::npos) << line << " in\n" << offer;
}

struct LawCase {
  const char* name;
  const char* media;
  // nullopt means no law both ends take.
  std::optional<G711Law> law;
};

void PrintTo(const LawCase& c, std::ostream* out) { *out << c.name; }

class SipSdpLawTest : public ::testing::TestWithParam<LawCase> {};

TEST_P(SipSdpLawTest, FarEndsChoiceOfOurs) {
  Description description;
  sdp_media* audio = nullptr;
  ASSERT_EQ(AddAudioMedia(description.Session(), 4000, &audio), 0);
  description.Offer();
  ASSERT_EQ(description.Answer(GetParam().media), 0);
  EXPECT_EQ(AgreedLaw(audio), GetParam().law);
}

// "8 0" gives Alaw because the far end lists 8 first. Port 0 declines the stream, so even a listed
// 0 gives nullopt. 18 is not among ours.
INSTANTIATE_TEST_SUITE_P(
    Answers, SipSdpLawTest,
    ::testing::Values(LawCase{"Pcmu", "m=audio 5000 RTP/AVP 0\r\n", G711Law::Ulaw},
                      LawCase{"Pcma", "m=audio 5000 RTP/AVP 8\r\n", G711Law::Alaw},
                      LawCase{"TheirFirstChoice", "m=audio 5000 RTP/AVP 8 0\r\n", G711Law::Alaw},
                      LawCase{"NoneInCommon", "m=audio 5000 RTP/AVP 18\r\n", std::nullopt},
                      LawCase{"Declined", "m=audio 0 RTP/AVP 0\r\n", std::nullopt}),
    testing::RowName<LawCase>);

struct T38Case {
  const char* name;
  const char* attributes;
  T38Settings agreed;
};

void PrintTo(const T38Case& c, std::ostream* out) { *out << c.name; }

class SipSdpT38Test : public ::testing::TestWithParam<T38Case> {};

// What both ends can do: the lesser version and rate, the far end's datagram size, redundancy
// only when the far end takes it. The far end's numbers are hostile text.
TEST_P(SipSdpT38Test, AgreedWithTheFarEnd) {
  Description description;
  sdp_media* image = nullptr;
  ASSERT_EQ(AddT38Media(description.Session(), 4000, T38Settings{2, 14400, 400, 3}, &image), 0);
  description.Offer();
  ASSERT_EQ(description.Answer(std::string("m=image 5000 udptl t38\r\n") + GetParam().attributes),
            0);
  ASSERT_TRUE(FarEndHasT38(image));
  // Our own settings are passed in again as the upper bound for each value.
  const T38Settings agreed = AgreedT38(image, T38Settings{2, 14400, 400, 3});
  EXPECT_EQ(agreed.version, GetParam().agreed.version);
  EXPECT_EQ(agreed.maxBitRate, GetParam().agreed.maxBitRate);
  EXPECT_EQ(agreed.maxDatagram, GetParam().agreed.maxDatagram);
  EXPECT_EQ(agreed.redundancy, GetParam().agreed.redundancy);
}

// Ours are {2, 14400, 400, 3}. Usual takes version 0, rate 9600, datagram 300 and redundancy. With
// nothing given the result is version 0, our 14400 and 400, and no redundancy (1); FEC alone also
// gives 1. BeyondOurs caps at version 2 and rate 14400, with the datagram cut to 1400. TooSmall
// raises the rate to 2400 and the datagram to 64. Text that is not a number falls back to the
// defaults.
INSTANTIATE_TEST_SUITE_P(
    Answers, SipSdpT38Test,
    ::testing::Values(
        T38Case{"Usual",
                "a=T38FaxVersion:0\r\na=T38MaxBitRate:9600\r\na=T38FaxMaxDatagram:300\r\n"
                "a=T38FaxUdpEC:t38UDPRedundancy\r\n",
                {0, 9600, 300, 3}},
        T38Case{"NoneGiven", "", {0, 14400, 400, 1}},
        T38Case{"ForwardErrorCorrectionOnly", "a=T38FaxUdpEC:t38UDPFEC\r\n", {0, 14400, 400, 1}},
        T38Case{"BeyondOurs",
                "a=T38FaxVersion:9\r\na=T38MaxBitRate:33600\r\na=T38FaxMaxDatagram:100000\r\n"
                "a=T38FaxUdpEC:t38UDPRedundancy\r\n",
                {2, 14400, 1400, 3}},
        T38Case{"TooSmall", "a=T38MaxBitRate:300\r\na=T38FaxMaxDatagram:10\r\n", {0, 2400, 64, 1}},
        T38Case{"NotNumbers",
                "a=T38FaxVersion:x\r\na=T38MaxBitRate:99999999999999999999\r\n"
                "a=T38FaxMaxDatagram:-\r\n",
                {0, 14400, 400, 1}}),
    testing::RowName<T38Case>);

TEST(SipSdpTest, DeclinedT38IsNoT38) {
  Description description;
  sdp_media* image = nullptr;
  // Default settings are enough here, since only the decline is checked.
  ASSERT_EQ(AddT38Media(description.Session(), 4000, T38Settings{}, &image), 0);
  description.Offer();
  // Port 0 in the answer declines the image stream.
  ASSERT_EQ(description.Answer("m=image 0 udptl t38\r\n"), 0);
  EXPECT_FALSE(FarEndHasT38(image));
}

}  // namespace
}  // namespace tamberlo::fax
