// -video as a user runs it: the bundled demo's script with a 44100 Hz stereo
// tune captured headless, read back by our own AVI reader and by ffprobe;
// captured frames against -shot; captures that cannot write; and captures
// ended early (Ctrl+C, quit over the editing connection) that still leave
// complete files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "tests/integration/EditedPlayer.h"
#include "tests/platform/avi/AviReader.h"

using namespace Integration;

namespace {

const std::string kExamplePlugins = FENDREL_EXAMPLE_PLUGINS;
const fs::path kHelloScript = fs::path(FENDREL_BINARY_DIR) / "examples" / "hello" / "content" / "script.txt";
constexpr int kDemoMs = 6000;  // the hello demo's length

bool HaveDemo()
{
    return fs::exists(FENDREL_PLAYER) && fs::exists(kExamplePlugins + "/ExamplePlugin.so") &&
           fs::exists(kHelloScript) && std::system("command -v oggenc >/dev/null 2>&1") == 0;
}

// The hello demo's script beside a tune of our own: 44100 Hz stereo, as
// long as the demo, never silent.
fs::path DemoDir(const std::string& name)
{
    const fs::path dir = WorkDir(name);
    fs::copy_file(kHelloScript, dir / "script.txt");
    {
        std::ofstream raw(dir / "tune.raw", std::ios::binary);
        for (long i = 0; i < 44100L * kDemoMs / 1000; ++i)
            for (int c = 0; c < 2; ++c) {
                const double t = double(i) / 44100;
                const auto s = std::int16_t(std::lround(8000 * std::sin(2 * M_PI * (300 + 50 * c) * t) + 9000));
                raw.put(char(s & 0xFF)).put(char((s >> 8) & 0xFF));
            }
    }
    const std::string encode = "oggenc -Q -r -C 2 -R 44100 -o '" + (dir / "tune.ogg").string() + "' '" +
                               (dir / "tune.raw").string() + "'";
    EXPECT_EQ(std::system(encode.c_str()), 0);
    return dir;
}

// Runs the player on the demo; `before` goes in front (e.g. "ulimit -f 100;").
int RunPlayer(const fs::path& dir, const std::string& options, const std::string& before = "")
{
    const std::string line = "cd '" + dir.string() + "' && " + before + " env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 120 '" +
                             FENDREL_PLAYER + "' -headless -w -s -dim 160 120 -pl '" + kExamplePlugins +
                             "' -i FILE script.txt " + options + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(("bash -c \"" + line + "\"").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first video frame as top-down BGR, decoded by ffmpeg (also from a PNG).
std::vector<std::uint8_t> Bgr(const fs::path& file)
{
    const std::string line = "ffmpeg -v error -i '" + file.string() + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null";
    std::vector<std::uint8_t> out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        std::uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
        pclose(pipe);
    }
    return out;
}

// A finished file: headers, index and chunks agree, and ffprobe counts as many frames.
void ExpectComplete(const fs::path& file)
{
    const AviTest::AviFile f = AviTest::ReadAvi(file.string());
    ASSERT_TRUE(f.ok) << file << ": " << f.error;
    EXPECT_GT(f.totalFrames, 0u);
    EXPECT_EQ(f.ChunksOf("00dc").size() + f.ChunksOf("00db").size(), f.totalFrames);
    EXPECT_EQ(f.index.size(), f.chunks.size());
    EXPECT_EQ(f.streams[0].length, f.totalFrames);
    if (AviTest::HaveFfprobe())
        EXPECT_EQ(AviTest::Probe(file.string(), "stream=nb_read_frames", "v:0"), std::to_string(f.totalFrames));
}

}  // namespace

TEST(VideoCapture, WholeDemoHasAFrameForEveryStepAndTheTuneUnderIt)
{
    if (!HaveDemo())
        GTEST_SKIP() << "the player, the example plugin, the hello demo or oggenc is missing";
    const fs::path dir = DemoDir("capture-whole");
    ASSERT_EQ(RunPlayer(dir, "-video"), 0) << ReadText(dir / "err.txt");
    ASSERT_FALSE(fs::exists(dir / "capture.02.avi"));
    const fs::path file = dir / "capture.01.avi";
    const AviTest::AviFile f = AviTest::ReadAvi(file.string());
    ASSERT_TRUE(f.ok) << f.error;

    // Frames at 0, 16, 33, ..., 5983 ms: 6000 x 60 / 1000 of them.
    EXPECT_EQ(f.totalFrames, 360u);
    ASSERT_EQ(f.streams.size(), 2u);
    EXPECT_EQ(f.streams[0].handler, "MJPG");
    EXPECT_EQ(f.streams[0].rate, 600000u);
    EXPECT_EQ(f.streams[0].scale, 10000u);
    EXPECT_EQ(f.streams[1].rate, 44100u);
    EXPECT_EQ(AviTest::U16(&f.streams[1].format[2]), 2u);  // stereo
    // The tune under the whole picture: six seconds to the sample frame.
    EXPECT_EQ(f.streams[1].length, 264600u);
    // The first frame carries no audio, the second 705 sample frames (16 ms).
    ASSERT_GE(f.chunks.size(), 3u);
    EXPECT_EQ(f.chunks[0].id, "00dc");
    EXPECT_EQ(f.chunks[1].id, "01wb");
    EXPECT_EQ(f.chunks[1].data.size(), 705u * 4);
    bool sound = false;
    for (size_t i = 0; i < f.chunks[1].data.size(); i += 2)
        sound = sound || AviTest::U16(&f.chunks[1].data[i]) != 0;
    EXPECT_TRUE(sound) << "the tune's first 16 ms are silent in the capture";

    if (AviTest::HaveFfprobe()) {
        const std::string path = file.string();
        EXPECT_EQ(AviTest::Probe(path, "stream=nb_read_frames", "v:0"), "360");
        EXPECT_EQ(AviTest::Probe(path, "stream=r_frame_rate", "v:0"), "60/1");
        EXPECT_EQ(AviTest::Probe(path, "stream=sample_rate,channels", "a:0"), "44100\n2");
        const double video = std::atof(AviTest::Probe(path, "stream=duration", "v:0").c_str());
        const std::string decoded = "ffmpeg -v error -i '" + path + "' -vn -f s16le - 2>/dev/null | wc -c";
        FILE* pipe = popen(decoded.c_str(), "r");
        long bytes = 0;
        ASSERT_EQ(std::fscanf(pipe, "%ld", &bytes), 1);
        pclose(pipe);
        EXPECT_NEAR(double(bytes) / 4 / 44100, video, 1.0 / 60);
    }
}

TEST(VideoCapture, CapturedFrameShowsWhatShotShowsAtItsTime)
{
    if (!HaveDemo() || !AviTest::HaveFfprobe())
        GTEST_SKIP() << "the demo or ffmpeg is missing";
    const fs::path dir = DemoDir("capture-shot");
    ASSERT_EQ(RunPlayer(dir, "-shot 500 shot.png"), 0) << ReadText(dir / "err.txt");
    // Frame 30 of a whole capture is at 500 ms; a range starts on that grid.
    ASSERT_EQ(RunPlayer(dir, "-video -videocodec dib -videoout dib -videorange 495 520"), 0) << ReadText(dir / "err.txt");
    ASSERT_EQ(RunPlayer(dir, "-video -videoquality 95 -videoout mjpg -videorange 495 520"), 0)
        << ReadText(dir / "err.txt");
    EXPECT_EQ(AviTest::ReadAvi((dir / "dib.01.avi").string()).totalFrames, 2u);  // 500 and 516

    const auto shot = Bgr(dir / "shot.png");
    ASSERT_EQ(shot.size(), 160u * 120 * 3);
    EXPECT_EQ(Bgr(dir / "dib.01.avi"), shot);
    const auto jpeg = Bgr(dir / "mjpg.01.avi");
    ASSERT_EQ(jpeg.size(), shot.size());
    long total = 0;
    int worst = 0;
    for (size_t i = 0; i < shot.size(); ++i) {
        const int d = std::abs(int(jpeg[i]) - int(shot[i]));
        total += d;
        worst = std::max(worst, d);
    }
    EXPECT_LT(double(total) / shot.size(), 3.0);
    EXPECT_LT(worst, 80);
}

TEST(VideoCapture, OutputThatCannotBeWrittenStopsWithAMessageAndExitCodeFour)
{
    if (!HaveDemo())
        GTEST_SKIP() << "the player, the example plugin, the hello demo or oggenc is missing";
    struct {
        const char* name;
        std::string options, before, message;
        bool partial;  // a part was begun and must be finished
    } cases[] = {
        {"missing-folder", "-videoout no/such/folder/cap", "", "no/such/folder/cap.01.avi': No such file or directory",
         false},
        {"existing", "", "echo earlier >capture.01.avi;", "'capture.01.avi' exists", false},
        // DIB frames of 160 x 120 are 57600 bytes: a 400 KiB limit is reached
        // after a few. (Mesa's shader cache and the sound server's shared memory would pass it first.)
        {"size-limit", "-videocodec dib", "ulimit -f 400; export MESA_SHADER_CACHE_DISABLE=true SDL_AUDIODRIVER=dummy;", "File too large",
         true},
    };
    for (const auto& c : cases) {
        const fs::path dir = DemoDir(std::string("capture-fail-") + c.name);
        EXPECT_EQ(RunPlayer(dir, "-video " + c.options, c.before), 4) << c.name;
        const std::string err = ReadText(dir / "err.txt");
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(ReadText(dir / "Error.log").find(c.message), std::string::npos) << c.name;
        if (c.partial)
            ExpectComplete(dir / "capture.01.avi");
    }
    // The refused capture left the earlier file as it was.
    EXPECT_EQ(ReadText(fs::path(FENDREL_BINARY_DIR) / "tests" / "integration" / "work-capture-fail-existing" /
                       "capture.01.avi"),
              "earlier\n");
}

TEST(VideoCapture, CaptureEndedEarlyLeavesCompleteFiles)
{
    if (!HavePlayerAndProbe())
        GTEST_SKIP() << "the player or the probe plugin is not built";
    for (const char* how : {"INT", "quit"}) {
        CPlayer player(std::string("capture-end-") + how, 120, "-video");
        CEditor editor;
        ASSERT_TRUE(editor.Connect(player.Address()));
        // Long enough that only we end it.
        editor.Say("setdemolength 10000000");
        const fs::path file = player.Dir() / "capture.01.avi";
        for (int i = 0; i < 600 && !(fs::exists(file) && fs::file_size(file) > 200000); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (std::string(how) == "quit")
            editor.Post("quit");
        else
            player.Signal(how);
        EXPECT_EQ(player.Wait(), 0) << how << ": " << player.Err();
        ExpectComplete(file);
    }
}

namespace {

// Frame n of a video file as top-down BGR, decoded by ffmpeg.
std::vector<std::uint8_t> FrameAt(const fs::path& file, int n)
{
    return Bgr(file.string() + "' -vf 'select=eq(n\\," + std::to_string(n) + ")");
}

long AudioBytes(const fs::path& file)
{
    const std::string line = "ffmpeg -v error -i '" + file.string() + "' -vn -f s16le - 2>/dev/null | wc -c";
    long bytes = -1;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        if (std::fscanf(pipe, "%ld", &bytes) != 1)
            bytes = -1;
        pclose(pipe);
    }
    return bytes;
}

}  // namespace

TEST(RenderVideo, TwoRangesJoinIntoTheWholeCapture)
{
    const fs::path demo = fs::path(FENDREL_BINARY_DIR) / "examples" / "hello" / "fendrel-hello";
    if (!fs::exists(demo) || !AviTest::HaveFfprobe() || std::system("command -v parallel >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the packed hello demo, ffmpeg or GNU parallel is missing";
    const fs::path dir = WorkDir("render-video");
    const std::string whole = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout -k 5 120 '" +
                              demo.string() + "' -headless -w -s -dim 160 120 -pl '" +
                              (demo.parent_path() / "Plugins").string() + "' -video >out.txt 2>err.txt </dev/null";
    ASSERT_EQ(std::system(whole.c_str()), 0) << ReadText(dir / "err.txt");
    const std::string split = "cd '" + dir.string() + "' && timeout -k 5 300 '" FENDREL_SOURCE_DIR
                              "/scripts/render-video' '" + demo.string() +
                              "' joined.mkv --jobs 2 --parts 2 -- -dim 160 120 >render.txt 2>&1";
    ASSERT_EQ(std::system(split.c_str()), 0) << ReadText(dir / "render.txt");

    const fs::path captured = dir / "capture.01.avi", joined = dir / "joined.mkv";
    const std::string frames = AviTest::Probe(captured.string(), "stream=nb_read_frames", "v:0");
    EXPECT_EQ(frames, "360");
    EXPECT_EQ(AviTest::Probe(joined.string(), "stream=nb_read_frames", "v:0"), frames);
    EXPECT_EQ(AudioBytes(joined), AudioBytes(captured));
    // The first range ends before 3000 ms: frames 179 and 180 meet at the join.
    for (int n : {179, 180}) {
        const auto expected = FrameAt(captured, n);
        ASSERT_EQ(expected.size(), 160u * 120 * 3) << n;
        EXPECT_EQ(FrameAt(joined, n), expected) << "frame " << n;
    }
}
