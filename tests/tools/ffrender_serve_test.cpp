// The serve page's parts that need no browser: what a request may change, the mailbox between
// the HTTP threads and the render thread, and the command line the page hands out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "tools/ffrender/cli.h"
#include "tools/ffrender/command_line.h"
#include "tools/ffrender/mailbox.h"
#include "tools/ffrender/params.h"
#include "tools/ffrender/serve_request.h"

namespace {

using namespace ffrender;
using namespace std::chrono_literals;

host::ParamInfo Param(unsigned index, const char* name, const char* display, ffgl::FFUInt32 type, float def,
                      float lo, float hi, std::vector<std::string> labels = {}) {
    host::ParamInfo p;
    p.index = index;
    p.name = name;
    p.displayName = display;
    p.type = type;
    p.defaultValue = def;
    p.min = lo;
    p.max = hi;
    p.labels = std::move(labels);
    return p;
}

// A range, an option (with a label that reads as a number and one used twice), a boolean and
// a parameter whose display name differs from its name.
std::vector<host::ParamInfo> Table() {
    // Each index equals its position in the table, so the tests can give values as a plain list in
    // this order.
    return {Param(0, "Hue", "Hue", ffgl::kParamStandard, 0.66f, 0.f, 1.f),
            Param(1, "Material", "Material", ffgl::kParamOption, 0.f, 0.f, 4.f, {"None", "Auto", "7", "Twin", "Twin"}),
            Param(2, "Freeze", "Freeze", ffgl::kParamBoolean, 0.f, 0.f, 1.f),
            Param(3, "Dezuvur", "Dezuvur", ffgl::kParamStandard, 60.f, 10.f, 200.f),
            Param(4, "Mask_Source", "Mask Source", ffgl::kParamOption, 0.f, 0.f, 1.f, {"Alpha", "Luma Key"})};
}

// --- requests -----------------------------------------------------------------------------

TEST(ServeRequest, AcceptsEachFieldAndReadsValuesInTheParametersUnits) {
    // -1 marks a field that the request did not mention, as opposed to 0 for false or frame 0. A
    // string is looked up among the labels and a number is taken as the option's index: "7" gives
    // option 2, whose label it is, while 3 gives option 3. Names match in either case and by
    // display name.
    const struct {
        const char* body;
        std::vector<std::pair<unsigned, float>> values;
        bool reset;
        int playing, showInput, frame;
    } cases[] = {
        {"{}", {}, false, -1, -1, -1},
        {R"({"values": {"Hue": 0.25, "Dezuvur": 200}})", {{0, 0.25f}, {3, 200.f}}, false, -1, -1, -1},
        {R"({"values": {"hue": 0, "Mask Source": "Luma Key"}})", {{0, 0.f}, {4, 1.f}}, false, -1, -1, -1},
        {R"({"values": {"Material": 3, "Freeze": true}})", {{1, 3.f}, {2, 1.f}}, false, -1, -1, -1},
        {R"({"values": {"Material": "7"}})", {{1, 2.f}}, false, -1, -1, -1},
        {R"({"reset": true, "playing": false, "view": "input", "frame": 119})", {}, true, 0, 1, 119},
        {R"({"playing": true, "view": "output", "frame": 0})", {}, false, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SettingsChange change;
        std::string error;
        // The clip has 120 frames, so 119 in the table above is the last frame a request may ask
        // for.
        ASSERT_TRUE(ParseSettingsChange(c.body, Table(), 120, &change, &error)) << c.body << ": " << error;
        EXPECT_EQ(change.values, c.values) << c.body;
        EXPECT_EQ(change.resetAll, c.reset) << c.body;
        EXPECT_EQ(change.playing, c.playing) << c.body;
        EXPECT_EQ(change.showInput, c.showInput) << c.body;
        EXPECT_EQ(change.frame, c.frame) << c.body;
    }
}

TEST(ServeRequest, RefusesWhatIsNotASettingWithAMessageNamingIt) {
    // Each message is a part of the expected error. The last body holds a good setting and an
    // unknown field, but its padding alone fills the size limit, so the size has to be refused
    // before the fields are looked at.
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {"{\"values\": {\"Hue\": 0.5", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"path": "/etc/passwd"})", "unknown field \"path\""},
        {R"({"values": {"Nope": 1}})", "no parameter \"Nope\""},
        {R"({"values": {"Hue": 1.5}})", "takes 0 .. 1"},
        {R"({"values": {"Dezuvur": 9}})", "takes 10 .. 200"},
        {R"({"values": {"Hue": "0.5"}})", "wants a number"},
        {R"({"values": {"Hue": true}})", "wants a number"},
        {R"({"values": {"Material": "Gold"}})", "no option \"Gold\""},
        {R"({"values": {"Material": 1.5}})", "whole number"},
        {R"({"values": [0.5]})", "object of NAME: VALUE"},
        {R"({"playing": "yes"})", "true or false"},
        {R"({"view": "both"})", "\"input\" or \"output\""},
        {R"({"frame": 120})", "0 to 119"},
        {R"({"frame": -1})", "frame number"},
        {R"({"frame": 2.5})", "frame number"},
        {"{\"values\": {\"Hue\": 0.5}, \"pad\": \"" + std::string(kMaxRequestBytes, 'x') + "\"}", "too large"},
    };
    for (const auto& c : cases) {
        SettingsChange change;
        std::string error;
        EXPECT_FALSE(ParseSettingsChange(c.body, Table(), 120, &change, &error)) << c.body;
        // Only the first 60 characters of the body are printed, so that a failure of the oversized
        // case stays readable.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.body.substr(0, 60) << " → " << error;
    }
}

TEST(ServeRequest, ListenAddresses) {
    // An IPv6 host needs brackets, which are not part of the resulting host; without them "::1:80"
    // is refused, as its last colon could belong to the address. Port 0 is accepted and 65536 is
    // not, and nothing may follow the digits.
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:8642", true, "127.0.0.1", 8642}, {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"localhost:80", true, "localhost", 80},      {"[::1]:9000", true, "::1", 9000},
        {"127.0.0.1", false, "", 0},                  {":8642", false, "", 0},
        {"127.0.0.1:", false, "", 0},                 {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},               {"::1:80", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},
    };
    for (const auto& c : cases) {
        ListenAddress address;
        std::string error;
        EXPECT_EQ(ParseListenAddress(c.text, &address, &error), c.ok) << c.text;
        // A refused text has no host or port worth comparing.
        if (!c.ok) continue;
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
    EXPECT_TRUE(IsLoopback("127.0.0.1") && IsLoopback("::1") && IsLoopback("localhost"));
    EXPECT_FALSE(IsLoopback("0.0.0.0") || IsLoopback("192.168.1.2"));
}

TEST(ServeRequest, TheServeOptionsNeedNothingToWrite) {
    // There is no --out here, and the command line must still be accepted. The count passed below
    // has to match the six words of this array.
    const char* argv[] = {"ffrender", "--serve", "--listen", "0.0.0.0:0", "--param", "Hue=0.2"};
    Options o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(6, argv, &o, &error)) << error;
    EXPECT_TRUE(o.serve);
    EXPECT_EQ(o.listen, "0.0.0.0:0");
    EXPECT_TRUE(o.outDir.empty());
}

// --- mailbox ------------------------------------------------------------------------------

TEST(Mailbox, ChangesApplyInOrderAndEachBumpsTheVersion) {
    LiveSettings initial;
    initial.values = {0.66f, 0.f, 0.f};
    Mailbox box(initial);
    // Change() edits the values by index and returns the settings as they stand afterwards. Giving
    // a frame also raises `seek`, so a request for the frame already shown can still be told from
    // no request.
    SettingsChange first;
    first.values = {{0, 0.1f}, {2, 1.f}, {9, 5.f}};  // an index past the table is ignored
    first.frame = 7;
    // The second argument holds the defaults, which matter only to a change that resets.
    LiveSettings now = box.Change(first, {0.66f, 0.f, 0.f});
    EXPECT_EQ(now.values, (std::vector<float>{0.1f, 0.f, 1.f}));
    EXPECT_EQ(now.version, 1u);
    EXPECT_EQ(now.seek, 1u);
    EXPECT_EQ(now.frame, 7);
    EXPECT_TRUE(now.playing);

    SettingsChange second;
    second.resetAll = true;  // the reset comes first, so a value in the same change survives it
    second.values = {{1, 2.f}};
    second.playing = 0;
    second.showInput = 1;
    // After the reset to {0.66, 0, 0}, index 1 becomes 2. This change names no frame, so `seek`
    // stays at 1 while the version goes on to 2.
    now = box.Change(second, {0.66f, 0.f, 0.f});
    EXPECT_EQ(now.values, (std::vector<float>{0.66f, 2.f, 0.f}));
    EXPECT_EQ(now.version, 2u);
    EXPECT_EQ(now.seek, 1u);
    EXPECT_FALSE(now.playing);
    EXPECT_TRUE(now.showInput);
    // The stored settings must match the copy that Change() returned, since other threads read
    // them through Settings().
    EXPECT_EQ(box.Settings().version, 2u);
}

TEST(Mailbox, AWaitingPageGetsOnlyTheLatestFrame) {
    Mailbox box(LiveSettings{});
    EncodedFrame got;
    // The first argument is the serial of the last frame the caller has seen, with 0 for none;
    // only a newer one ends the wait with true.
    EXPECT_FALSE(box.WaitFrame(0, 1ms, &got));  // nothing published yet
    for (int n = 0; n < 3; ++n) {
        EncodedFrame f;
        f.number = n;
        f.png = "png" + std::to_string(n);
        box.Publish(f);
    }
    // Serials count publications from 1 and are independent of frame numbers: after frames 0, 1
    // and 2 the serial is 3. The two earlier frames are dropped, not queued, so a slow page skips
    // ahead.
    ASSERT_TRUE(box.WaitFrame(0, 1ms, &got));
    EXPECT_EQ(got.number, 2);
    EXPECT_EQ(got.serial, 3u);
    EXPECT_EQ(got.png, "png2");
    EXPECT_FALSE(box.WaitFrame(got.serial, 1ms, &got));  // already seen

    // The frame may be published before or after the wait below begins. Both orders work because
    // the wait compares serials rather than relying on being woken.
    std::thread renderer([&] {
        EncodedFrame f;
        f.number = 3;
        box.Publish(f);
    });
    // The long timeout only limits how long a failure takes; a working mailbox returns as soon as
    // the frame is there.
    ASSERT_TRUE(box.WaitFrame(3, 10s, &got));
    EXPECT_EQ(got.number, 3);
    renderer.join();
}

TEST(Mailbox, AFullSizeRequestIsAnsweredByTheRenderThread) {
    Mailbox box(LiveSettings{});
    std::atomic<bool> stop{false};
    // Stands in for the render loop: wait for work, check whether a full-size picture is wanted,
    // and answer it. RequestFull blocks the calling thread until that answer arrives.
    std::thread renderer([&] {
        while (!stop) {
            // The short timeout lets the loop look at `stop` again even when no work comes in.
            box.WaitForWork(0, 5ms);
            if (!box.FullWanted()) continue;
            EncodedFrame f;
            f.number = 42;
            f.png = "full";
            box.AnswerFull(f);
        }
    });
    EncodedFrame got;
    ASSERT_TRUE(box.RequestFull(10s, &got));
    EXPECT_EQ(got.number, 42);
    EXPECT_EQ(got.png, "full");
    // Must be set before the join, as the loop ends on nothing else.
    stop = true;
    renderer.join();
}

TEST(Mailbox, StopReleasesEveryWaiter) {
    Mailbox box(LiveSettings{});
    // The delay gives the main thread time to be inside its first wait. An earlier stop gives the
    // same results, because the mailbox stays stopped, and the later calls rely on that too.
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        box.Stop();
    });
    EncodedFrame got;
    // The 60 s timeouts are far longer than the delay before the stop, so a waiter that is not
    // released shows up as a test that hangs for a minute.
    EXPECT_FALSE(box.WaitFrame(0, 60s, &got));
    EXPECT_FALSE(box.RequestFull(60s, &got));
    box.WaitForWork(0, 60s);  // returns at once once stopping
    EXPECT_TRUE(box.Stopping());
    stopper.join();
}

// --- command line -------------------------------------------------------------------------

TEST(ServeCommand, NamesOnlyWhatDiffersFromTheDefaults) {
    CommandBase base;
    base.program = "/opt/ff/ffrender";
    // These equal the defaults in Table(), so no --param may appear. The last argument of
    // CommandArguments is a frame index counted from 0, and reaching frame 29 takes --frames 30.
    std::vector<float> values = {0.66f, 0.f, 0.f, 60.f, 0.f};
    EXPECT_EQ(ShellCommand(CommandArguments(base, Table(), values, 29)),
              "/opt/ff/ffrender --frames 30 --out out");

    base.input = "/clips/my clip.mov";
    base.width = 640;
    base.height = 360;
    base.fps = 25.0;
    base.bpm = 128.0;
    // Only the fourth value, 60, is still at its default, so "Dezuvur" is left out. Options are
    // written by label and parameters by name rather than display name, and only words holding a
    // space are quoted.
    values = {0.1f, 1.f, 1.f, 60.f, 1.f};
    EXPECT_EQ(ShellCommand(CommandArguments(base, Table(), values, 0)),
              "/opt/ff/ffrender --input '/clips/my clip.mov' --size 640x360 --fps 25 --bpm 128 --frames 1 "
              "--param Hue=0.1 --param Material=Auto --param Freeze=1 --param 'Mask_Source=Luma Key' --out out");
}

TEST(ServeCommand, ValuesReadBackToTheSameSetting) {
    const std::vector<host::ParamInfo> params = Table();
    // Numbers are written with just enough digits to read back as the same float, so 1/3 needs
    // 0.33333334 while 0.1 stays short. Options fall back to their index where the label would be
    // ambiguous.
    const struct {
        unsigned index;
        float value;
        const char* text;
    } cases[] = {
        {0, 0.1f, "0.1"},
        {0, 1.f / 3.f, "0.33333334"},
        {3, 123.456f, "123.456"},
        {1, 1.f, "Auto"},
        {1, 2.f, "2"},  // its label "7" would read as an index
        {1, 3.f, "3"},  // "Twin" names two options
        {2, 1.f, "1"},
    };
    for (const auto& c : cases) {
        const std::string text = ParamValueText(params[c.index], c.value);
        EXPECT_EQ(text, c.text);
        ParamSetting setting;
        std::string warning, error;
        // The text goes back through the parser behind --param, and the value must match exactly,
        // without tolerance. A warning would mean that the text was ambiguous after all.
        ASSERT_TRUE(ResolveParam(params, {params[c.index].name, text}, &setting, &warning, &error)) << error;
        EXPECT_EQ(setting.value, c.value) << text;
        EXPECT_TRUE(warning.empty()) << warning;
    }
}

TEST(ServeCommand, ItsArgumentsAreAValidFfrenderCommandLine) {
    CommandBase base;
    base.plugin = "/p/VeyDezuvur.so";
    // Four of the five values differ from the defaults; the third, "Freeze", does not. The check
    // on the number of parameters below counts exactly these.
    const std::vector<std::string> args =
        CommandArguments(base, Table(), {0.5f, 4.f, 0.f, 10.f, 1.f}, 9);
    // The pointers refer to the strings in `args`, so that list must stay unchanged until the
    // parser has run.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Options o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
    EXPECT_EQ(o.plugin, "/p/VeyDezuvur.so");
    EXPECT_EQ(o.frames, 10);
    EXPECT_EQ(o.outDir, "out");
    EXPECT_EQ(o.params.size(), 4u);
}

TEST(ServeCommand, ShellQuoting) {
    // Words made up of harmless characters stay bare so that the command is easy to read. An empty
    // word still needs '' or the shell would drop it, and a single quote is closed, escaped and
    // reopened.
    const struct {
        const char* word;
        const char* quoted;
    } cases[] = {
        {"plain/path-1.0_x:y@z", "plain/path-1.0_x:y@z"},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME;rm *`x`", "'$HOME;rm *`x`'"},
        {"Mask_Source=Luma Key", "'Mask_Source=Luma Key'"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.word), c.quoted) << c.word;
}

}  // namespace
