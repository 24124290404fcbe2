// The module's micro figures, each beside its baseline:
//   Forwarder/Direct       a GL call through the module's exported forwarder
//                          against the same call straight through the table,
//                          on GL entries that do nothing and on Mesa's
//   DrawObject/Warm/Cold   a draw whose arrays and texture are already set
//                          against one that must set pointers and bind
//   Trig/Table/Libm        TrigTable::Sin+Cos against libm's sinf+cosf
//   RunFrame/NullGL/Mesa   one GameApp::RunFrame on GL entries that do
//                          nothing, against one whole headless frame of the
//                          simulator on Mesa (module, event loop and GL)
// The Mesa frames need treasure.so and textures.bar beside this program.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "applet/game_app.h"
#include "base/base.h"
#include "common/log.h"
#include "frontends/headless_front_end.h"
#include "gfx/graphics_factory.h"
#include "gfx/base/null_gl.h"
#include "loop/simulator.h"
#include "null_platform.h"
#include "objects/resource_folder.h"
#include "objects/utility_table.h"
#include "render/gl_binding.h"
#include "render/render_context.h"
#include "render/scene.h"

namespace {

namespace fs = std::filesystem;

// The table the direct calls go through, read from memory at every call as
// the forwarder reads its binding.
GLInterface* gDirectTable = nullptr;

void BM_GLCall_Forwarder(benchmark::State& state) {
    SetGLInterface(hsim::NullGL());
    GLfixed x = 1;
    for (auto _ : state) {
        glTranslatex(x, 2, 3);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_GLCall_Forwarder);

void BM_GLCall_Direct(benchmark::State& state) {
    gDirectTable = hsim::NullGL();
    GLfixed x = 1;
    for (auto _ : state) {
        GLInterface* gl = gDirectTable;
        benchmark::DoNotOptimize(gl);
        gl->ops->glTranslatex(x, 2, 3);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_GLCall_Direct);

// A textured, coloured 12-triangle mesh over arrays of its own.
struct BenchMesh {
    Vec3 vertices[8] = {};
    GLfixed texCoords[16] = {};
    uint8_t colors[32] = {};
    uint16_t indices[36] = {};
    Texture texture{5};
    Mesh mesh{};
    SceneObject object{};

    BenchMesh() {
        mesh.Construct();
        mesh.mTexture = &texture;
        mesh.mVertices = vertices;
        mesh.mTexCoords = texCoords;
        mesh.mColors = colors;
        mesh.mIndices = indices;
        mesh.mVertexCount = 8;
        mesh.mTexCoordCount = 8;
        mesh.mColorCount = 8;
        mesh.mIndexCount = 36;
        object.Construct();
        object.mMesh = &mesh;
        object.mRotation = {65536 * 30, 65536 * 45, 0};
    }
};

void BM_DrawObject_Warm(benchmark::State& state) {
    SetGLInterface(hsim::NullGL());
    BenchMesh m;
    RenderContext render{};
    render.mLastMesh = &m.mesh;
    render.mLastTexture = static_cast<int16_t>(m.texture.mName);
    for (auto _ : state) {
        DrawObject(&render, &m.object);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawObject_Warm);

void BM_DrawObject_Cold(benchmark::State& state) {
    SetGLInterface(hsim::NullGL());
    BenchMesh m;
    RenderContext render{};
    for (auto _ : state) {
        render.mLastMesh = nullptr;
        render.mLastTexture = -1;
        DrawObject(&render, &m.object);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawObject_Cold);

// Angles across the table's whole domain, [-2pi, 2pi], in GLfixed radians.
constexpr int kAngles = 1024;
constexpr GLfixed kTwoPi = 411775;

void BM_Trig_Table(benchmark::State& state) {
    hsim::PlatformServices services(1);
    hsim::ServicesScope scope(services);
    gUtil = hsim::GetUtilityTable();
    TrigTable trig{};
    if (!trig.Init()) {
        state.SkipWithError("TrigTable::Init failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const GLfixed x = -kTwoPi + static_cast<GLfixed>((static_cast<int64_t>(2 * kTwoPi) * i) / kAngles);
        benchmark::DoNotOptimize(trig.Sin(x));
        benchmark::DoNotOptimize(trig.Cos(x));
        i = (i + 1) % kAngles;
    }
    trig.Free();
}
BENCHMARK(BM_Trig_Table);

void BM_Trig_Libm(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const GLfixed x = -kTwoPi + static_cast<GLfixed>((static_cast<int64_t>(2 * kTwoPi) * i) / kAngles);
        const float radians = static_cast<float>(x) / 65536.0f;
        benchmark::DoNotOptimize(static_cast<GLfixed>(std::sin(radians) * 65536.0f));
        benchmark::DoNotOptimize(static_cast<GLfixed>(std::cos(radians) * 65536.0f));
        i = (i + 1) % kAngles;
    }
}
BENCHMARK(BM_Trig_Libm);

void BM_RunFrame_NullGL(benchmark::State& state) {
    hsim::PlatformServices services(10);
    hsim::ServicesScope scope(services);
    gUtil = hsim::GetUtilityTable();
    demoplan::NullPlatform platform;
    auto* game = static_cast<GameApp*>(BaseAllocTagged(sizeof(GameApp), "micro_bench", __LINE__));
    game->Init(platform.shell(), platform.display());
    if (!game->mReady) state.SkipWithError("the game did not start on the null GL");
    for (auto _ : state) game->RunFrame();
    game->Shutdown();
    BaseFree(game);
}
BENCHMARK(BM_RunFrame_NullGL);

fs::path ProgramDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

// The simulator as hsim --headless runs it, started: the module loaded, its
// display brought up on Mesa and its context current.
class HeadlessRun {
public:
    HeadlessRun(int width, int height) {
        hsim::GraphicsOptions options;
        options.width = width;
        options.height = height;
        graphics_ = hsim::CreateGraphics(options, &error_);
        if (!graphics_) return;
        const fs::path dir = ProgramDir();
        hsim::RunConfig config;
        config.modulePath = (dir / "treasure.so").string();
        config.screen = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
        config.seed = 10;
        resources_ = std::make_unique<hsim::ResourceFolder>(dir);
        simulator_ = std::make_unique<hsim::Simulator>(
            std::move(config), clock_, frontEnd_, graphics_.get(),
            [this](const char* file, uint16_t id, uint32_t type) { return resources_->LoadBitmap(file, id, type); });
        if (!simulator_->Start()) error_ = "the module did not start";
    }
    // The simulator goes before the Graphics it draws through.
    ~HeadlessRun() { simulator_.reset(); }

    // Empty once started.
    const std::string& error() const { return error_; }
    hsim::Graphics& graphics() { return *graphics_; }
    hsim::Simulator& simulator() { return *simulator_; }

private:
    std::string error_;
    std::unique_ptr<hsim::Graphics> graphics_;
    std::unique_ptr<hsim::ResourceFolder> resources_;
    hsim::VirtualClock clock_;
    hsim::HeadlessFrontEnd frontEnd_;
    std::unique_ptr<hsim::Simulator> simulator_;
};

// The forwarder pair again, into Mesa's own entry on the run's context: what
// the module's calls cost in practice.
void BM_GLCall_ForwarderMesa(benchmark::State& state) {
    HeadlessRun run(240, 320);
    if (!run.error().empty()) return state.SkipWithError(run.error().c_str());
    GLInterface* gl = run.graphics().CreateGL();
    SetGLInterface(gl);
    GLfixed x = 1;
    for (auto _ : state) {
        glTranslatex(x, 2, 3);
        benchmark::DoNotOptimize(x);
    }
    gl->ops->Release(gl);
}
BENCHMARK(BM_GLCall_ForwarderMesa);

void BM_GLCall_DirectMesa(benchmark::State& state) {
    HeadlessRun run(240, 320);
    if (!run.error().empty()) return state.SkipWithError(run.error().c_str());
    gDirectTable = run.graphics().CreateGL();
    GLfixed x = 1;
    for (auto _ : state) {
        GLInterface* gl = gDirectTable;
        benchmark::DoNotOptimize(gl);
        gl->ops->glTranslatex(x, 2, 3);
        benchmark::DoNotOptimize(x);
    }
    gDirectTable->ops->Release(gDirectTable);
}
BENCHMARK(BM_GLCall_DirectMesa);

// A whole frame as hsim --headless runs it: the timer fires, the module
// draws through the simulator's GL into Mesa, the swap is not read back.
void BM_RunFrame_Mesa(benchmark::State& state) {
    HeadlessRun run(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!run.error().empty()) return state.SkipWithError(run.error().c_str());
    for (auto _ : state)
        if (!run.simulator().Step()) return state.SkipWithError("the run ended");
}
BENCHMARK(BM_RunFrame_Mesa)->Args({240, 320})->Unit(benchmark::kMicrosecond);

}  // namespace

// The game's start-up lines would bury the table: the log stays quiet, and
// a benchmark that cannot run says so through SkipWithError.
int main(int argc, char** argv) {
    hsim::Log::Get().SetQuiet(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
