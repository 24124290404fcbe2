// The six models as the builders hand them out: counts, bounds, the pinned
// first triangles, closed outward-wound surfaces, the symmetries and the
// backdrop box, and clean failure when memory runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <vector>

#include "base/base.h"
#include "render/models.h"
#include "render/scene.h"

namespace {

// A utility table over calloc and free that counts live blocks and can be
// told to refuse one allocation.
struct Heap {
    // Counts every attempt, the refused one included, so it can be compared with failAt.
    int allocations = 0;
    // Blocks handed out and not yet given back. A refused allocation never enters it.
    int live = 0;
    int failAt = 0;  // 1-based allocation to refuse; 0 refuses none
    int prints = 0;
};
// The table below holds plain functions without a context argument, so their shared state has to
// be global. SetUp resets it for each test.
Heap gHeap;

// The counter goes up before the comparison, so the first call is number 1 and a failAt of 0 can
// never match. Blocks come back zeroed.
void* HeapAlloc(uint32_t size) {
    if (++gHeap.allocations == gHeap.failAt) return nullptr;
    ++gHeap.live;
    return calloc(1, size);
}
void* HeapTag(void* block, const char*, int32_t) { return block; }
// Null returns before the count drops. Otherwise freeing nothing would push live below zero and
// hide a real leak.
void HeapFree(void* block) {
    if (!block) return;
    --gHeap.live;
    free(block);
}
void HeapPrint(const char*, ...) { ++gHeap.prints; }
int32_t HeapFormat(uint16_t*, int32_t, const uint16_t*, ...) { return 0; }
// Fills with zeros, so whatever is built from these bytes is the same on each run.
void HeapRandom(uint8_t* buffer, int32_t count) { std::fill(buffer, buffer + count, 0); }

// The entries are matched by position, so their order must follow the members of UtilityTable.
const UtilityTable kHeapTable = {HeapAlloc, HeapTag, HeapFree, HeapPrint, HeapFormat, HeapRandom};

class ModelsTest : public ::testing::Test {
protected:
    // The table must be in place before a builder runs, since the builders' allocations are
    // counted through it.
    void SetUp() override {
        gHeap = Heap{};
        gUtil = &kHeapTable;
    }
    // Meshes must be freed before this runs: it expects no live blocks and then takes the table
    // away.
    void TearDown() override {
        EXPECT_EQ(gHeap.live, 0) << "blocks left allocated";
        EXPECT_EQ(gHeap.prints, 0) << "builders print nothing";
        gUtil = nullptr;
    }
};

// Destroy comes first because it works on the record that BaseFree then releases. After both, the
// live count is back to zero.
void Free(Mesh* mesh) {
    mesh->Destroy();
    BaseFree(mesh);
}

using Pos = std::array<GLfixed, 3>;

// Both ends are inclusive and must actually be reached, as ExpectRange tests for equality.
struct Range {
    GLfixed lo, hi;
};

// One closed piece of a model: its triangles and what they must span.
struct PieceSpec {
    // The run starts at corner 3 * firstTriangle, and distinct counts different positions, not
    // vertices. ShoreB's second piece, {28, 36, 20}, covers triangles 28 to 63, which are corners
    // 84 to 191.
    int firstTriangle, triangles, distinct;
    Range x, y, z;
};

struct TexturedCase {
    const char* name;
    Mesh* (*build)();
    // n counts triangle corners, three per triangle: Pursuer's 330 are 110 triangles. distinct
    // counts the different positions among them.
    int n, distinct;
    Range x, y, z, s, t;
    GLfixed first[3][3];   // positions of the first triangle
    GLfixed firstUv[3][2]; // its texture coordinates
    // Listed by first triangle, the order in which Components returns its groups.
    std::vector<PieceSpec> pieces;
};

// Coordinates are raw 16.16 fixed point, 65536 being 1.0. A model in one piece repeats its own
// bounds there. ShoreB has two pieces that add up to the whole: 28 + 36 triangles make 192
// corners, and 16 + 20 positions make 36.
const TexturedCase kCases[] = {
    {"Pursuer", BuildPursuerModel, 330, 57,
     {-70758, 145352}, {-39719, 39719}, {-13856, 163107}, {2713, 64102}, {1053, 64351},
     {{-16031, -39719, 76530}, {23392, -32636, 69134}, {12308, -39719, 114055}},
     {{39448, 17210}, {47188, 18150}, {38428, 31914}},
     {{0, 110, 57, {-70758, 145352}, {-39719, 39719}, {-13856, 163107}}}},
    {"Player", BuildPlayerModel, 192, 34,
     {-124567, 124646}, {-57980, 85680}, {-4149, 221981}, {2252, 64840}, {-65602, -796},
     {{83007, -24022, 42498}, {82686, 52295, 42498}, {52967, -34401, 40577}},
     {{57090, -53621}, {59345, -40652}, {61784, -56453}},
     {{0, 64, 34, {-124567, 124646}, {-57980, 85680}, {-4149, 221981}}}},
    {"Treasure", BuildTreasureModel, 60, 12,
     {-149049, 172068}, {-90046, 90046}, {-95606, 138000}, {1716, 64784}, {-62929, -2146},
     {{172068, 90046, 27393}, {-84810, 65535, 138000}, {139111, 65535, 113516}},
     {{2304, -53031}, {26798, -62566}, {6112, -62379}},
     {{0, 20, 12, {-149049, 172068}, {-90046, 90046}, {-95606, 138000}}}},
    {"ShoreA", BuildShoreModelA, 198, 35,
     {-76058, 86941}, {-100505, 169645}, {-705, 189145}, {0, 65536}, {-65536, 0},
     {{-27461, 157588, 130262}, {-41921, 81750, 117895}, {-30273, 137428, 180424}},
     {{62611, -45209}, {44213, -40940}, {57720, -62525}},
     {{0, 66, 35, {-76058, 86941}, {-100505, 169645}, {-705, 189145}}}},
    {"ShoreB", BuildShoreModelB, 192, 36,
     {-114162, 21443}, {-93900, 17509}, {294, 147982}, {0, 65536}, {-65536, 0},
     {{-69967, -51153, 294}, {-77228, -62611, 30335}, {-69967, -93900, 294}},
     {{25145, 0}, {18405, -13330}, {0, 0}},
     {{0, 28, 16, {-114162, -68769}, {-93900, -36481}, {294, 95384}},
      {28, 36, 20, {-21553, 21443}, {-25487, 17509}, {493, 147982}}}},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const TexturedCase& model, std::ostream* os) { *os << model.name; }

// Takes a vertex number, not a place in the index list. The textured models have index k equal to
// k, so a corner number works directly; the backdrop shares vertices and must go through mIndices.
Pos PositionOf(const Mesh* mesh, int k) {
    const Vec3& v = mesh->mVertices[k];
    return {v.x, v.y, v.z};
}

std::set<Pos> Distinct(const Mesh* mesh, int firstCorner, int corners) {
    std::set<Pos> out;
    for (int k = firstCorner; k < firstCorner + corners; ++k) out.insert(PositionOf(mesh, k));
    return out;
}

// The set must not be empty, because both iterators are dereferenced without a check.
void ExpectRange(const std::set<Pos>& positions, int axis, Range want, const char* what) {
    auto [lo, hi] = std::minmax_element(positions.begin(), positions.end(),
                                        [axis](const Pos& a, const Pos& b) { return a[axis] < b[axis]; });
    EXPECT_EQ((*lo)[axis], want.lo) << what;
    EXPECT_EQ((*hi)[axis], want.hi) << what;
}

// Connected sets of triangles, joined where they share a position.
std::vector<std::vector<int>> Components(const Mesh* mesh) {
    int triangles = mesh->mIndexCount / 3;
    // A union-find forest: each triangle starts as its own root, and groups merge by pointing one
    // root at another.
    std::vector<int> parent(triangles);
    std::iota(parent.begin(), parent.end(), 0);
    // Follows parents up to the root, shortening the path on the way so that later lookups are
    // quick.
    auto root = [&](int a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    // The first triangle seen at each position. Later triangles there are joined to it, which
    // links them all without comparing pairs.
    std::map<Pos, int> owner;
    for (int tri = 0; tri < triangles; ++tri)
        for (int c = 0; c < 3; ++c) {
            // insert leaves an existing entry alone, so when fresh is false, it->second is still
            // the earlier triangle.
            auto [it, fresh] = owner.insert({PositionOf(mesh, 3 * tri + c), tri});
            if (!fresh) parent[root(tri)] = root(it->second);
        }
    std::map<int, std::vector<int>> groups;
    for (int tri = 0; tri < triangles; ++tri) groups[root(tri)].push_back(tri);
    std::vector<std::vector<int>> out;
    for (auto& [r, tris] : groups) out.push_back(tris);
    // A group's root need not be its lowest triangle: if a triangle touches group 0 and then group
    // 3, root 0 ends up under 3. Sorting puts the groups in order of their first triangle, as the
    // piece list expects.
    std::sort(out.begin(), out.end());
    return out;
}

// Six times the volume enclosed by the given triangles (positive when they
// face outward), in raw units cubed.
double SignedVolume6(const Mesh* mesh, int firstTriangle, int triangles) {
    double sum = 0;
    for (int tri = firstTriangle; tri < firstTriangle + triangles; ++tri) {
        Pos a = PositionOf(mesh, 3 * tri), b = PositionOf(mesh, 3 * tri + 1), c = PositionOf(mesh, 3 * tri + 2);
        // The cast comes before the product because 32 bits are too few: 172068 * 138000 is
        // already about 2.4e10.
        double cx = double(b[1]) * c[2] - double(b[2]) * c[1];
        double cy = double(b[2]) * c[0] - double(b[0]) * c[2];
        double cz = double(b[0]) * c[1] - double(b[1]) * c[0];
        // a · (b × c) is six times the signed volume of the tetrahedron from the origin to this
        // triangle. For (1,0,0), (0,1,0), (0,0,1) it is 1. Over a closed surface the parts outside
        // cancel, so the origin need not lie inside.
        sum += a[0] * cx + a[1] * cy + a[2] * cz;
    }
    return sum;
}

class TexturedModelTest : public ModelsTest, public ::testing::WithParamInterface<TexturedCase> {
protected:
    // The base goes first, so that the build finds the heap table installed and the counters at
    // zero.
    void SetUp() override {
        ModelsTest::SetUp();
        mesh = GetParam().build();
        ASSERT_NE(mesh, nullptr);
    }
    // A fatal failure in SetUp skips the test body but not this, so mesh can be null here. Freeing
    // must precede the base TearDown, which counts the live blocks.
    void TearDown() override {
        if (mesh) Free(mesh);
        ModelsTest::TearDown();
    }
    Mesh* mesh = nullptr;
};

TEST_P(TexturedModelTest, HasOneVertexPairAndIndexPerCorner) {
    const TexturedCase& want = GetParam();
    EXPECT_EQ(mesh->mVertexCount, want.n);
    EXPECT_EQ(mesh->mTexCoordCount, want.n);
    EXPECT_EQ(mesh->mIndexCount, want.n);
    EXPECT_EQ(mesh->mColorCount, 0);
    EXPECT_EQ(mesh->mColors, nullptr);
    EXPECT_EQ(mesh->mTexture, nullptr);
    EXPECT_EQ(mesh->mIndexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    ASSERT_NE(mesh->mTexCoords, nullptr);
    // The identity index list is what lets the other textured tests treat corner k as vertex k.
    for (int k = 0; k < want.n; ++k) ASSERT_EQ(mesh->mIndices[k], k) << "index " << k;
}

TEST_P(TexturedModelTest, SpansExactlyTheGivenBounds) {
    const TexturedCase& want = GetParam();
    std::set<Pos> positions = Distinct(mesh, 0, want.n);
    EXPECT_EQ(static_cast<int>(positions.size()), want.distinct);
    ExpectRange(positions, 0, want.x, "x");
    ExpectRange(positions, 1, want.y, "y");
    ExpectRange(positions, 2, want.z, "z");
    // Each pair starts at the opposite extremes, so the first coordinate replaces both. Texture
    // coordinates are interleaved, s at 2k and t at 2k + 1.
    GLfixed s[2] = {INT32_MAX, INT32_MIN}, t[2] = {INT32_MAX, INT32_MIN};
    for (int k = 0; k < want.n; ++k) {
        s[0] = std::min(s[0], mesh->mTexCoords[2 * k]), s[1] = std::max(s[1], mesh->mTexCoords[2 * k]);
        t[0] = std::min(t[0], mesh->mTexCoords[2 * k + 1]), t[1] = std::max(t[1], mesh->mTexCoords[2 * k + 1]);
    }
    EXPECT_EQ(s[0], want.s.lo);
    EXPECT_EQ(s[1], want.s.hi);
    EXPECT_EQ(t[0], want.t.lo);
    EXPECT_EQ(t[1], want.t.hi);
}

TEST_P(TexturedModelTest, StartsWithThePinnedTriangle) {
    const TexturedCase& want = GetParam();
    for (int c = 0; c < 3; ++c) {
        // The parentheses around Pos{...} keep the macro from splitting its arguments at the
        // commas inside the braces.
        EXPECT_EQ(PositionOf(mesh, c), (Pos{want.first[c][0], want.first[c][1], want.first[c][2]})) << "corner " << c;
        EXPECT_EQ(mesh->mTexCoords[2 * c], want.firstUv[c][0]) << "s of corner " << c;
        EXPECT_EQ(mesh->mTexCoords[2 * c + 1], want.firstUv[c][1]) << "t of corner " << c;
    }
}

// Every directed edge is met exactly once by its reverse: no holes, no edge
// shared by more than two triangles, and one consistent winding.
TEST_P(TexturedModelTest, IsClosedWithOneWinding) {
    // Keyed by position because each corner has its own vertex: by vertex number no two triangles
    // would share an edge. Triangle a, b, c enters a→b, b→c and c→a, so the neighbour across the
    // first edge must enter b→a.
    std::map<std::pair<Pos, Pos>, int> edges;
    for (int tri = 0; tri < mesh->mIndexCount / 3; ++tri)
        for (int c = 0; c < 3; ++c)
            ++edges[{PositionOf(mesh, 3 * tri + c), PositionOf(mesh, 3 * tri + (c + 1) % 3)}];
    for (const auto& [edge, count] : edges) {
        ASSERT_EQ(count, 1) << "directed edge used twice";
        auto back = edges.find({edge.second, edge.first});
        ASSERT_NE(back, edges.end()) << "edge without a neighbour";
        ASSERT_EQ(back->second, 1);
    }
}

TEST_P(TexturedModelTest, PiecesAreClosedOutwardSpheres) {
    const TexturedCase& want = GetParam();
    std::vector<std::vector<int>> components = Components(mesh);
    // Fatal, because the loop below indexes components by piece number.
    ASSERT_EQ(components.size(), want.pieces.size());
    for (size_t p = 0; p < want.pieces.size(); ++p) {
        const PieceSpec& piece = want.pieces[p];
        std::vector<int> expected(piece.triangles);
        std::iota(expected.begin(), expected.end(), piece.firstTriangle);
        EXPECT_EQ(components[p], expected) << "piece " << p << " is not its run of triangles";

        std::set<Pos> positions = Distinct(mesh, 3 * piece.firstTriangle, 3 * piece.triangles);
        EXPECT_EQ(static_cast<int>(positions.size()), piece.distinct) << "piece " << p;
        // Euler's formula V - E + F = 2 with E = 3F / 2 gives F = 2V - 4 for a closed surface like
        // a sphere. Pursuer has 2 * 57 - 4 = 110. Each handle would add four triangles for the
        // same number of positions.
        EXPECT_EQ(piece.triangles, 2 * piece.distinct - 4) << "piece " << p << " has a handle";
        ExpectRange(positions, 0, piece.x, "piece x");
        ExpectRange(positions, 1, piece.y, "piece y");
        ExpectRange(positions, 2, piece.z, "piece z");
        EXPECT_GT(SignedVolume6(mesh, piece.firstTriangle, piece.triangles), 0) << "piece " << p << " inside out";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, TexturedModelTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TexturedCase>& model) { return model.param.name; });

TEST_F(ModelsTest, PursuerIsMirrorSymmetricAboutY0) {
    Mesh* mesh = BuildPursuerModel();
    ASSERT_NE(mesh, nullptr);
    std::set<Pos> positions = Distinct(mesh, 0, mesh->mVertexCount);
    // Mirroring twice gives the point back, so finding each point's image in the same set proves
    // the whole symmetry. A point at y = 0 is its own image.
    for (const Pos& p : positions) EXPECT_TRUE(positions.count({p[0], -p[1], p[2]})) << p[0] << " " << p[1] << " " << p[2];
    Free(mesh);
}

TEST_F(ModelsTest, TreasureIsAlmostSymmetricWithTwoKindsOfCorner) {
    Mesh* mesh = BuildTreasureModel();
    ASSERT_NE(mesh, nullptr);
    std::map<Pos, int> triangles;
    // Each vertex belongs to one triangle, so counting the vertices at a position counts the
    // triangles meeting there.
    for (int k = 0; k < mesh->mVertexCount; ++k) ++triangles[PositionOf(mesh, k)];
    std::map<int, int> corners;  // triangles meeting -> how many corners
    for (const auto& [p, count] : triangles) {
        ++corners[count];
        // The inner pair is 65535 and -65536, one unit apart in size. That is why the partner
        // search below allows the two y values to miss cancelling by up to 2.
        EXPECT_TRUE(p[1] == 90046 || p[1] == -90046 || p[1] == 65535 || p[1] == -65536) << "y " << p[1];
        bool partner = false;
        for (const auto& [q, unused] : triangles)
            partner |= q[0] == p[0] && q[2] == p[2] && std::abs(q[1] + p[1]) <= 2 && q[1] != p[1];
        EXPECT_TRUE(partner) << p[0] << " " << p[1] << " " << p[2];
    }
    // Six corners with four triangles and six with six: 24 + 36 = 60, the model's corner count.
    EXPECT_EQ(corners, (std::map<int, int>{{4, 6}, {6, 6}}));
    Free(mesh);
}

TEST_F(ModelsTest, BackdropIsTheGivenBox) {
    Mesh* mesh = BuildBackdropModel();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mVertexCount, 8);
    EXPECT_EQ(mesh->mColorCount, 8);
    EXPECT_EQ(mesh->mIndexCount, 30);
    EXPECT_EQ(mesh->mTexCoordCount, 0);
    EXPECT_EQ(mesh->mTexCoords, nullptr);
    EXPECT_EQ(mesh->mTexture, nullptr);
    EXPECT_EQ(mesh->mIndexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));

    const GLfixed o = 65536;
    const Pos corners[8] = {{-o, -o, -o}, {-o, -o, o}, {o, -o, o}, {o, -o, -o},
                            {-o, o, -o},  {-o, o, o},  {o, o, o},  {o, o, -o}};
    const uint8_t light[4] = {198, 250, 255, 0}, dark[4] = {14, 162, 217, 0};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(PositionOf(mesh, k), corners[k]) << "vertex " << k;
        // Colour depends only on the sign of x: the four vertices at x = -1 are light and the four
        // at x = 1 dark.
        const uint8_t* want = corners[k][0] < 0 ? light : dark;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(mesh->mColors[4 * k + c], want[c]) << "colour " << k << "." << c;
    }
    const uint16_t indices[30] = {3, 0, 2, 3, 6, 7, 4, 0, 7, 2, 5, 6, 4, 6, 5,
                                  2, 0, 1, 6, 3, 2, 7, 0, 3, 5, 2, 1, 6, 4, 7};
    for (int k = 0; k < 30; ++k) EXPECT_EQ(mesh->mIndices[k], indices[k]) << "index " << k;

    // Each triangle lies in one face and faces the box's centre; two per
    // face, on every face but x = -1.
    std::map<std::pair<int, GLfixed>, int> faces;
    for (int tri = 0; tri < 10; ++tri) {
        Pos a = PositionOf(mesh, mesh->mIndices[3 * tri]), b = PositionOf(mesh, mesh->mIndices[3 * tri + 1]),
            c = PositionOf(mesh, mesh->mIndices[3 * tri + 2]);
        // Stays -1 if no coordinate is common to the three corners. The assertion after the search
        // must be fatal, since axis is then used as an index.
        int axis = -1;
        for (int k = 0; k < 3; ++k)
            if (a[k] == b[k] && b[k] == c[k]) axis = k;
        ASSERT_GE(axis, 0) << "triangle " << tri << " is not in one face";
        // The axis and the coordinate on it together name a face, so opposite sides are counted
        // apart.
        ++faces[{axis, a[axis]}];
        double e1[3], e2[3];
        for (int k = 0; k < 3; ++k) e1[k] = double(b[k]) - a[k], e2[k] = double(c[k]) - a[k];
        double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        // The normal must point against the face's own side. Triangle 0 uses vertices 3, 0, 2 on y
        // = -1: in units of o its normal is (0, 4, 0), and 4 * -1 is negative.
        EXPECT_LT(normal[axis] * a[axis], 0) << "triangle " << tri << " is not counter-clockwise from inside";
    }
    // The whole maps are compared, so a triangle on x = -1 would fail as surely as a missing one
    // elsewhere.
    std::map<std::pair<int, GLfixed>, int> wantFaces = {{{0, o}, 2}, {{1, -o}, 2}, {{1, o}, 2}, {{2, -o}, 2}, {{2, o}, 2}};
    EXPECT_EQ(faces, wantFaces);
    Free(mesh);
}

// Refusing the k-th allocation, for each k, gives null and leaves nothing
// allocated; with enough memory the build succeeds.
TEST_F(ModelsTest, BuildersGiveUpCleanlyWhenMemoryRunsOut) {
    Mesh* (*const builders[])() = {BuildPursuerModel, BuildPlayerModel, BuildTreasureModel,
                                   BuildShoreModelA,  BuildShoreModelB, BuildBackdropModel};
    for (auto build : builders) {
        // The mesh record and its three arrays.
        for (int k = 1; k <= 4; ++k) {
            // A fresh heap for each attempt restarts the numbering, so k always counts from this
            // builder's first allocation.
            gHeap = Heap{};
            gHeap.failAt = k;
            EXPECT_EQ(build(), nullptr) << "allocation " << k << " refused";
            // When allocation k is refused, the k - 1 blocks obtained before it must have been
            // given back.
            EXPECT_EQ(gHeap.live, 0) << "leak after refusing allocation " << k;
        }
        gHeap = Heap{};
        // One past the last expected allocation, so nothing is refused. The count of exactly 4
        // then shows that the loop above tried each allocation the builder makes.
        gHeap.failAt = 5;
        Mesh* mesh = build();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(gHeap.allocations, 4);
        Free(mesh);
        EXPECT_EQ(gHeap.live, 0);
    }
}

}  // namespace
