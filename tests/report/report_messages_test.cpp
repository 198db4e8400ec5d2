#include "report/report_messages.h"

#include <climits>

#include <sstream>

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

// ClientIP is left unset on purpose of the tests below: the reports must still carry it, as an
// empty string.
ActionInfoData SampleInfo() {
    ActionInfoData info;
    info.Key = "abc";
    info.ContectGroupCode = "main";
    info.FileURL = "http://127.0.0.1/game.zip.001";
    info.Description = "1234";
    info.RequestDateTime = "14-05-21 09:03:07.045";
    return info;
}

// The reference text was written independently of this code.
TEST(ReportBuilders, TransferReportIsTheStyledWritersText) {
    TransferSeed seed;
    seed.DownloadByte = 400;
    seed.BPS = 3;
    // Members come out sorted by name, whatever order they were set in. DownloadByte is written as
    // a string while BPS, MIN and MAX are numbers; MIN and MAX are BPS minus and plus 10, here -7
    // and 13.
    EXPECT_EQ(BuildTransferReport(SampleInfo(), seed),
              "{\n"
              "   \"ActionInfo\" : {\n"
              "      \"ClientIP\" : \"\",\n"
              "      \"ContectGroupCode\" : \"main\",\n"
              "      \"Description\" : \"1234\",\n"
              "      \"FileURL\" : \"http://127.0.0.1/game.zip.001\",\n"
              "      \"Key\" : \"abc\",\n"
              "      \"RequestDateTime\" : \"14-05-21 09:03:07.045\"\n"
              "   },\n"
              "   \"Seed\" : {\n"
              "      \"BPS\" : 3,\n"
              "      \"DownloadByte\" : \"400\",\n"
              "      \"MAX\" : 13,\n"
              "      \"MIN\" : -7\n"
              "   }\n"
              "}\n");
}

TEST(ReportBuilders, StartReportCarriesStringsInNameOrder) {
    StartSeed seed;
    seed.SeedStatus = 2;
    seed.FileName = "http://127.0.0.1/game.zip.001";
    // Too large for 32 bits and negative, so a narrowing or unsigned conversion on the way to the
    // string would show.
    seed.FileByte = -5000000000LL;
    seed.CDNInfo = "160000001234567890 (Model (Serial))";
    seed.OSInfo = "Linux 6.1";
    seed.Language = "en";
    const std::string text = BuildStartReport(SampleInfo(), seed);
    // The searched text runs from the Seed member to the closing brace, so an extra member in the
    // seed or after it would break the match.
    EXPECT_NE(text.find("   \"Seed\" : {\n"
                        "      \"CDNInfo\" : \"160000001234567890 (Model (Serial))\",\n"
                        "      \"FileByte\" : \"-5000000000\",\n"
                        "      \"FileName\" : \"http://127.0.0.1/game.zip.001\",\n"
                        "      \"Language\" : \"en\",\n"
                        "      \"OSInfo\" : \"Linux 6.1\",\n"
                        "      \"SeedStatus\" : \"2\"\n"
                        "   }\n"
                        "}\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"ClientIP\" : \"\""), std::string::npos);
}

TEST(ReportBuilders, EndReportHasIntegerResultCode) {
    EndSeed seed;
    seed.SeedStatus = 30;
    seed.ResultCode = -1;
    seed.ResultMessage = "E_UNEXPECTED";
    const std::string text = BuildEndReport(SampleInfo(), seed);
    // ResultCode is a bare number, whereas SeedStatus in the same object is a quoted string.
    EXPECT_NE(text.find("   \"Seed\" : {\n"
                        "      \"ResultCode\" : -1,\n"
                        "      \"ResultMessage\" : \"E_UNEXPECTED\",\n"
                        "      \"SeedStatus\" : \"30\"\n"
                        "   }\n"),
              std::string::npos)
        << text;
}

TEST(ReportBuilders, OutcomeReportsSucceedOrFailByTheirStatus) {
    const struct {
        OutcomeStatus status;
        const char* message;
        const char* seedStatus;
        int resultCode;
    } rows[] = {{OutcomeStatus::Downloaded, "success", "40", 1},
                {OutcomeStatus::Installed, "success", "50", 1},
                {OutcomeStatus::InstallFailed, kOutcomeDamaged, "51", -1},
                {OutcomeStatus::GameStarted, "success", "60", 1},
                {OutcomeStatus::GameNotStarted, "cannot start", "61", -1},
                {OutcomeStatus::Verified, "intact", "70", 1},
                {OutcomeStatus::Verified, "damaged", "70", -1},
                {OutcomeStatus::Repaired, "success", "71", 1},
                {OutcomeStatus::RepairFailed, kOutcomeDamagedDownload, "72", -1},
                {OutcomeStatus::Updated, "success", "80", 1},
                {OutcomeStatus::UpdateFailed, kOutcomeDiskFull, "81", -1}};
    for (const auto& row : rows) {
        OutcomeSeed seed;
        seed.SeedStatus = row.status;
        seed.ResultMessage = row.message;
        seed.FileByte = 12000;
        seed.CDNInfo = "7 (-)";
        seed.Version = "1.4.2";
        const std::string text = BuildOutcomeReport(SampleInfo(), seed);
        Json::Value report;
        std::istringstream(text) >> report;
        const Json::Value& values = report["Seed"];
        EXPECT_EQ(values["SeedStatus"].asString(), row.seedStatus);
        EXPECT_TRUE(values["ResultCode"].isInt());
        EXPECT_EQ(values["ResultCode"].asInt(), row.resultCode) << row.seedStatus;
        EXPECT_EQ(values["ResultMessage"].asString(), row.message);
        EXPECT_EQ(values["FileByte"].asString(), "12000");
        EXPECT_EQ(values["Version"].asString(), "1.4.2");
        EXPECT_EQ(values["CDNInfo"].asString(), "7 (-)");
        EXPECT_TRUE(report["ActionInfo"].isObject());
    }
}

TEST(ReportBuilders, MinAndMaxWrapIn32Bits) {
    // The sums wrap as 32-bit two's complement. INT32_MAX + 10 is 2147483657, and less 4294967296
    // that is -2147483639; INT32_MIN - 10 comes round to 2147483638 in the same way.
    const struct {
        int32_t bps;
        const char* min;
        const char* max;
    } rows[] = {{3, "-7", "13"},
                {0, "-10", "10"},
                {INT32_MAX, "2147483637", "-2147483639"},
                {INT32_MIN, "2147483638", "-2147483638"}};
    for (const auto& row : rows) {
        TransferSeed seed;
        seed.BPS = row.bps;
        const std::string text = BuildTransferReport(SampleInfo(), seed);
        // MIN is the last member and ends with a newline, MAX is followed by a comma. Including
        // that ending keeps a longer number with the same first digits from matching.
        EXPECT_NE(text.find(std::string("\"MIN\" : ") + row.min + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"MAX\" : ") + row.max + ",\n"), std::string::npos)
            << text;
    }
}

TEST(ReportBuilders, EnvelopeHoldsThePayloadUnderSeed) {
    // The slash must stay unescaped, although JSON would also allow it with a backslash.
    EXPECT_EQ(BuildSeedEnvelope("172ab+/="), "{\n   \"seed\" : \"172ab+/=\"\n}\n");
}

TEST(TimeStamps, StampHasTwoDigitYearAndMilliseconds) {
    // The nonce is (milliseconds + 1) * 7919 % 10007. For 45 ms that is 46 * 7919 = 364274, which
    // leaves 4022. The added 1 keeps 0 ms from giving 0: it gives 7919.
    const struct {
        LocalTime time;
        const char* stamp;
        const char* nonce;
    } rows[] = {
        {{2014, 12, 31, 23, 59, 59, 999}, "14-12-31 23:59:59.999", "3463"},  // 1000*7919 % 10007
        {{2014, 5, 21, 9, 3, 7, 45}, "14-05-21 09:03:07.045", "4022"},       // 46*7919 % 10007
        {{2000, 1, 1, 0, 0, 0, 0}, "00-01-01 00:00:00.000", "7919"},
    };
    for (const auto& row : rows) {
        const TimeStamp stamp = MakeTimeStamp(row.time, 7919, 10007);
        EXPECT_EQ(stamp.stamp, row.stamp);
        EXPECT_EQ(stamp.nonce, row.nonce) << row.stamp;
    }
}

TEST(TimeStamps, NonceStaysBelowTheModulus) {
    // Runs through every millisecond value a stamp can hold. The modulus is smaller than the
    // multiplier here, and 996 ms gives 997 * 7919, whose remainder is 0, so the lower bound is
    // really reached.
    for (int ms = 0; ms < 1000; ++ms) {
        const long nonce = std::stol(MakeNonce(ms, 7919, 997));
        ASSERT_GE(nonce, 0);
        ASSERT_LT(nonce, 997);
    }
}

TEST(TimeStamps, ClockStampHasTheFixedForm) {
    const TimeStamp stamp = MakeTimeStamp(LocalNow(), 7919, 10007);
    ASSERT_EQ(stamp.stamp.size(), 21u) << stamp.stamp;
    // The clock can't be predicted, so the nonce is worked out again from the stamp's own last
    // three digits, which start at offset 18 of 21.
    EXPECT_EQ(stamp.nonce, MakeNonce(std::stoi(stamp.stamp.substr(18)), 7919, 10007));
}

TEST(ReplyReaders, KeyReplies) {
    // Result is judged by truthiness: 1 and "yes" count as true, "" and a missing member as false.
    // The key is written only when Result is true; a missing Key then becomes "0" and a null one
    // "". An array as Key, or an empty object, makes the whole reply unreadable.
    const struct {
        const char* text;
        bool readable;
        bool result;
        const char* key;  // nullptr: the key stays untouched
    } rows[] = {
        {R"({"Result":true,"Key":"K1"})", true, true, "K1"},
        {R"({"Result":true})", true, true, "0"},
        {R"({"Result":false,"Key":"K1"})", true, false, nullptr},
        {R"({"Key":"K1"})", true, false, nullptr},
        {R"({"Result":1,"Key":true})", true, true, "true"},
        {R"({"Result":"yes","Key":null})", true, true, ""},
        {R"({"Result":"","Key":"K1"})", true, false, nullptr},
        {"// comment\n{\"Result\":true,\"Key\":\"K2\"}", true, true, "K2"},
        {R"({"Result":true,"Key":["K"]})", false, false, nullptr},
        {R"({})", false, false, nullptr},
        {R"([1,2])", false, false, nullptr},
        {"", false, false, nullptr},
        {"not json", false, false, nullptr},
    };
    for (const auto& row : rows) {
        // Starts as the opposite of the expected value, so a parser that forgets to set it is
        // caught. For unreadable replies its value is not checked.
        bool result = !row.result;
        std::string key = "untouched";
        EXPECT_EQ(ParseKeyReply(row.text, result, key), row.readable) << row.text;
        if (row.readable) {
            EXPECT_EQ(result, row.result) << row.text;
        }
        EXPECT_EQ(key, row.key ? row.key : "untouched") << row.text;
    }
}

TEST(ReplyReaders, ReportReplies) {
    // A readable reply without Result, or with null or 0 there, means false. An empty object, an
    // array or a bare string is unreadable, even when it contains the word Result.
    const struct {
        const char* text;
        bool readable;
        bool result;
    } rows[] = {
        {R"({"Result":true})", true, true},
        {R"({"Result":false})", true, false},
        {R"({"Other":1})", true, false},
        {R"({"Result":0})", true, false},
        {R"({"Result":2.5})", true, true},
        {R"({"Result":null})", true, false},
        {R"({})", false, false},
        {R"([{"Result":true}])", false, false},
        {R"("Result")", false, false},
        {"<html>500</html>", false, false},
    };
    for (const auto& row : rows) {
        bool result = !row.result;
        EXPECT_EQ(ParseReportReply(row.text, result), row.readable) << row.text;
        if (row.readable) {
            EXPECT_EQ(result, row.result) << row.text;
        }
    }
}

TEST(ReplyReaders, IntervalReplies) {
    // Unlike the other two readers, this one accepts an empty object. A readable reply without
    // Result turns it false, while an unreadable one leaves it true. Missing numbers come out as 1
    // and 20; a Milisecond given as text or as 1e12 also ends up as 20, but 0 is kept.
    const struct {
        const char* text;
        bool readable;
        bool result;
        int code;
        int milisecond;
        const char* description;
    } rows[] = {
        {R"({"Result":true,"ResultCode":7,"Milisecond":45,"Description":"ok"})", true, true, 7, 45,
         "ok"},
        {R"({"Result":true,"Milisecond":0})", true, true, 1, 0, ""},
        {R"({"Result":true,"Milisecond":"120000"})", true, true, 1, 20, ""},
        {R"({"Result":true,"Milisecond":1e12})", true, true, 1, 20, ""},
        {R"({"Result":true,"ResultCode":true})", true, true, 1, 20, ""},
        {R"({"Description":"caf\u00e9"})", true, false, 1, 20, "caf\xc3\xa9"},
        {R"({})", true, false, 1, 20, ""},
        {R"([45])", false, true, 1, 20, ""},
        {"garbage", false, true, 1, 20, ""},
    };
    for (const auto& row : rows) {
        // Fresh for each row, so values from an earlier reply can't hide a missing default.
        ThrowSettings settings;
        EXPECT_EQ(ParseIntervalReply(row.text, settings), row.readable) << row.text;
        EXPECT_EQ(settings.Result, row.result) << row.text;
        EXPECT_EQ(settings.ResultCode, row.code) << row.text;
        EXPECT_EQ(settings.Milisecond, row.milisecond) << row.text;
        EXPECT_EQ(settings.Description, wxString::FromUTF8(row.description)) << row.text;
    }
}

}  // namespace
