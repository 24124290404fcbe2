// Draws the six models on real Mesa, textured, each from three views and
// named, into one PNG for a person to look at:
//
//   modelsheet [--resources DIR] OUT.png
//
// The models are the game's own (its builders, texture loader and draw call,
// linked in) on the simulator's display, GL and EGL. Textures come from
// DIR/textures.bar, by default the one beside this program.
//
// The sheet is drawn twice, once with every face and once culled as in the
// game; the pixels where the two differ are counted per view, and a view
// that shows a model from inside (a hole, a face wound the wrong way) makes
// the exit status 1, with the sheet still written to look at.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/base.h"
#include "gfx/graphics_factory.h"
#include "layout.h"
#include "loop/clock.h"
#include "objects/resource_folder.h"
#include "objects/shell.h"
#include "objects/timer_queue.h"
#include "objects/utility_table.h"
#include "outputs/png_file.h"
#include "render/model_library.h"
#include "render/render_context.h"
#include "render/scene.h"

namespace {

namespace fs = std::filesystem;
using namespace modelsheet;

constexpr double kPi = 3.14159265358979323846;
// The game's projection: 45 degrees of vertical field of view.
const double kTanHalfFovY = std::tan(22.5 * kPi / 180.0);
// How much of a cell a model may take, so neighbours never touch.
constexpr double kFill = 0.86;
// Eye distance to the model's centre, in fitted units (the near plane is 1).
constexpr double kEyeDistance = 4.0;
// Where two faces meet on a silhouette the rasteriser's depth rounding can
// let a back face win a pixel or two; a hole or an inverted face takes more.
constexpr int kStrayPixels = 4;

GLfixed Fixed(double v) { return static_cast<GLfixed>(std::lround(v * 65536.0)); }

// Row-major 3x3 rotation, the same as glRotate's for the axes used here.
struct Rotation {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Rotation About(char axis, double degrees) {
        const double c = std::cos(degrees * kPi / 180.0), s = std::sin(degrees * kPi / 180.0);
        Rotation r;
        if (axis == 'x') r.m = {1, 0, 0, 0, c, -s, 0, s, c};
        if (axis == 'y') r.m = {c, 0, s, 0, 1, 0, -s, 0, c};
        if (axis == 'z') r.m = {c, -s, 0, s, c, 0, 0, 0, 1};
        return r;
    }
    Rotation operator*(const Rotation& o) const {
        Rotation r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = m[3 * i] * o.m[j] + m[3 * i + 1] * o.m[3 + j] + m[3 * i + 2] * o.m[6 + j];
        return r;
    }
    std::array<double, 3> Apply(double x, double y, double z) const {
        return {m[0] * x + m[1] * y + m[2] * z, m[3] * x + m[4] * y + m[5] * z, m[6] * x + m[7] * y + m[8] * z};
    }
};

struct View {
    const char* name;
    double elevation;  // degrees the eye is above the model's horizon
    double azimuth;    // degrees about the up axis; -90 puts the model's +x (its bow) toward the eye
};
constexpr View kViews[kRows] = {{"front", 10, -90}, {"side", 10, 0}, {"above", 35, 130}};

struct SheetColumn {
    const char* name;
    Mesh* (ModelLibrary::*get)();
    bool backdrop;  // untextured, vertex-coloured, wound to be seen from inside
};
constexpr SheetColumn kModels[kColumns] = {
    {"player", &ModelLibrary::GetPlayerModel, false},   {"pursuer", &ModelLibrary::GetPursuerModel, false},
    {"treasure", &ModelLibrary::GetTreasureModel, false}, {"shore A", &ModelLibrary::GetShoreModelA, false},
    {"shore B", &ModelLibrary::GetShoreModelB, false},  {"backdrop", &ModelLibrary::GetBackdropModel, true},
};

// How the game stands each model up: the textured ones are modelled with +z
// up and turned -90 degrees about x; the box stands on its x axis.
void ApplyUpright(const SheetColumn& model) {
    if (model.backdrop)
        glRotatex(Fixed(90), 0, 0, Fixed(1));
    else
        glRotatex(Fixed(-90), Fixed(1), 0, 0);
}
Rotation Upright(const SheetColumn& model) {
    return model.backdrop ? Rotation::About('z', 90) : Rotation::About('x', -90);
}

// Loads the cell's projection and a modelview that centres the mesh, seen
// from `view`, and scales it to fill the cell.
void PlaceInCell(const Mesh& mesh, const SheetColumn& model, const View& view, const Cell& cell) {
    const Rotation turn = Rotation::About('x', view.elevation) * Rotation::About('y', view.azimuth) * Upright(model);
    std::array<double, 3> lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (uint16_t i = 0; i < mesh.mVertexCount; ++i) {
        const Vec3& v = mesh.mVertices[i];
        const auto p = turn.Apply(v.x / 65536.0, v.y / 65536.0, v.z / 65536.0);
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    std::array<double, 3> centre{}, half{};
    for (int k = 0; k < 3; ++k) {
        centre[k] = (lo[k] + hi[k]) / 2;
        half[k] = std::max((hi[k] - lo[k]) / 2, 1e-6);
    }
    // The bounding box's nearest face must fit the frustum: s*h <= t*(d - s*hz).
    const double tanY = kTanHalfFovY * kFill;
    const double tanX = kTanHalfFovY * cell.width / cell.height * kFill;
    const double scale = std::min({tanX * kEyeDistance / (half[0] + tanX * half[2]),
                                   tanY * kEyeDistance / (half[1] + tanY * half[2]), kEyeDistance / (2 * half[2])});

    const int glY = kHeight - cell.y - cell.height;  // GL counts rows from the bottom
    glViewport(cell.x, glY, cell.width, cell.height);
    GLfixed projection[16];
    BuildProjection(static_cast<uint16_t>(cell.width), static_cast<uint16_t>(cell.height), projection);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixx(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatex(0, 0, Fixed(-kEyeDistance));
    glScalex(Fixed(scale), Fixed(scale), Fixed(scale));
    glTranslatex(Fixed(-centre[0]), Fixed(-centre[1]), Fixed(-centre[2]));
    glRotatex(Fixed(view.elevation), Fixed(1), 0, 0);
    glRotatex(Fixed(view.azimuth), 0, Fixed(1), 0);
    ApplyUpright(model);
}

// Which faces a pass draws: all of them, or those the game shows.
enum class Faces { kAll, kGame };

// Draws one mesh on the current matrices, untransformed.
void Draw(RenderContext* render, Mesh* mesh, const SheetColumn& model, Faces faces) {
    SceneObject object;
    object.Construct();
    object.mMesh = mesh;
    if (faces == Faces::kAll) glDisable(GL_CULL_FACE);
    if (!model.backdrop) {
        DrawObject(render, &object);
    } else {
        // The box is wound to face inward. Culling its front faces instead
        // of its back ones shows it whole from outside, and any triangle
        // wound the other way shows as a hole, as it would in the game.
        glDisable(GL_TEXTURE_2D);
        glEnableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glCullFace(GL_FRONT);
        DrawObject(render, &object);
        glCullFace(GL_BACK);
        glDisableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnable(GL_TEXTURE_2D);
        glColor4x(Fixed(1), Fixed(1), Fixed(1), Fixed(1));
    }
    glEnable(GL_CULL_FACE);
}

void DrawLabel(Display* display, std::string_view text, int x, int y) {
    std::vector<uint16_t> wide(text.begin(), text.end());
    wide.push_back(0);
    display->ops->DrawText(display, PF_FONT_NORMAL, wide.data(), -1, x, y, nullptr, 0);
}

// Keeps every frame swapped.
class FrameKeeper : public hsim::FrameSink {
public:
    bool WantsFrame(uint64_t) override { return true; }
    void OnFrame(const hsim::Frame& frame) override {
        frames.push_back(hsim::RgbImage::CopyOf(frame.image));
    }
    std::vector<hsim::RgbImage> frames;
};

// Pixels of a cell that differ between two frames.
int DifferentPixels(const hsim::RgbImage& a, const hsim::RgbImage& b, const Cell& cell) {
    int count = 0;
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
        const size_t row = static_cast<size_t>(y) * a.width * 3;
        for (int x = cell.x; x < cell.x + cell.width; ++x) {
            const size_t i = row + static_cast<size_t>(x) * 3;
            if (!std::equal(&a.rgb[i], &a.rgb[i] + 3, &b.rgb[i])) ++count;
        }
    }
    return count;
}

// Releases the display reference the shell handed out.
struct DisplayRef {
    Display* display = nullptr;
    ~DisplayRef() {
        if (display) display->ops->Release(display);
    }
};

// Everything the models took: meshes (and their texture records) and the
// display bring-up.
struct RenderScope {
    ModelLibrary* models;
    RenderContext* render;
    ~RenderScope() {
        models->Release();
        TearDownDisplay(render);
    }
};

fs::path ProgramDir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : self.parent_path();
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "modelsheet: %s\n", message.c_str());
    return 1;
}

int Usage() {
    std::fprintf(stderr, "usage: modelsheet [--resources DIR] OUT.png\n");
    return 2;
}

// Draws every cell and the names, then swaps;
// false with `error` set.
bool DrawPass(RenderContext* render, ModelLibrary* models, Display* display, Faces faces, std::string* error) {
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int column = 0; column < kColumns; ++column) {
        const SheetColumn& model = kModels[column];
        Mesh* mesh = (models->*model.get)();
        if (!mesh) {
            *error = std::string("no memory for the ") + model.name + " model";
            return false;
        }
        for (int row = 0; row < kRows; ++row) {
            PlaceInCell(*mesh, model, kViews[row], CellAt(column, row));
            Draw(render, mesh, model, faces);
        }
        DrawLabel(display, model.name, CellAt(column, 0).x + 6, 6);
    }
    for (int row = 0; row < kRows; ++row)
        DrawLabel(display, kViews[row].name, 6, CellAt(0, row).y + kCellHeight / 2 - 10);
    if (const GLenum glError = glGetError(); glError != GL_NO_ERROR) {
        char text[64];
        std::snprintf(text, sizeof text, "GL error 0x%04X while drawing", glError);
        *error = text;
        return false;
    }
    if (eglSwapBuffers(render->mGLDisplay, render->mGLSurface) != EGL_TRUE) {
        *error = "eglSwapBuffers failed";
        return false;
    }
    return true;
}

int Render(const fs::path& resourcesDir, const std::string& out) {
    hsim::PlatformServices services(1);
    hsim::ServicesScope scope(services);
    gUtil = hsim::GetUtilityTable();

    std::string error;
    std::unique_ptr<hsim::Graphics> graphics = hsim::CreateGraphics({kWidth, kHeight, false}, &error);
    if (!graphics) return Fail(error);
    FrameKeeper frames;
    graphics->SetFrameSink(&frames);

    int missingTextures = 0;
    hsim::TimerQueue timers;
    hsim::VirtualClock clock;
    hsim::ResourceFolder resources(resourcesDir);
    hsim::ShellHost host({kWidth, kHeight}, timers, clock, graphics.get(),
                         [&](const char* file, uint16_t id, uint32_t type) {
                             Bitmap* bitmap = resources.LoadBitmap(file, id, type);
                             if (!bitmap) ++missingTextures;  // the loader said why
                             return bitmap;
                         });
    Shell* shell = host.shell();

    DisplayRef display;
    void* object = nullptr;
    if (shell->ops->CreateInstance(shell, PF_CLASS_DISPLAY, &object) != 0 || !object)
        return Fail("the simulator made no display");
    display.display = static_cast<Display*>(object);

    RenderContext render{};
    if (!BringUpDisplay(&render, shell, display.display)) return Fail("the display's EGL bring-up failed");
    ModelLibrary models{};
    models.mShell = shell;
    {
        RenderScope owned{&models, &render};
        SetRenderState(&render, kWidth, kHeight);
        glClearColorx(Fixed(kBackground[0] / 255.0), Fixed(kBackground[1] / 255.0), Fixed(kBackground[2] / 255.0),
                      Fixed(1));
        // First every face, then only those the game shows: wherever the two
        // differ the nearest surface is seen from its inside, through a hole
        // or a face wound the wrong way.
        if (!DrawPass(&render, &models, display.display, Faces::kAll, &error) ||
            !DrawPass(&render, &models, display.display, Faces::kGame, &error))
            return Fail(error);
        if (missingTextures) return Fail(std::to_string(missingTextures) + " textures not loaded; no sheet written");
    }
    graphics->SetFrameSink(nullptr);
    if (frames.frames.size() != 2) return Fail("the frames were not read back");
    if (const uint64_t live = services.allocator.Stats().liveBlocks)
        return Fail(std::to_string(live) + " blocks still allocated after the models were released");
    const hsim::RgbImage& sheet = frames.frames[1];
    if (!hsim::WritePng(out, sheet.View(), &error)) return Fail(error);
    std::printf("%s: %d models x %d views, %dx%d\n", out.c_str(), kColumns, kRows, kWidth, kHeight);

    int holed = 0;
    std::printf("pixels seen from inside (%s, %s, %s):\n", kViews[0].name, kViews[1].name, kViews[2].name);
    for (int column = 0; column < kColumns; ++column) {
        std::printf("  %-9s", kModels[column].name);
        for (int row = 0; row < kRows; ++row) {
            const int n = DifferentPixels(frames.frames[0], sheet, CellAt(column, row));
            std::printf(" %6d", n);
            if (n > kStrayPixels) ++holed;
        }
        std::printf("\n");
    }
    if (holed) return Fail(std::to_string(holed) + " views show a model from inside; see " + out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path resourcesDir = ProgramDir();
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--resources")) {
            if (i + 1 >= argc) return Usage();
            resourcesDir = argv[++i];
        } else if (argv[i][0] == '-' || out) {
            return Usage();
        } else {
            out = argv[i];
        }
    }
    if (!out) return Usage();
    return Render(resourcesDir, out);
}
