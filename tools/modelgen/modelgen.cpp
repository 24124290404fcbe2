// modelgen: turns the shape descriptions in shapes/*.shape into the constant
// triangle lists the module is built with (module/content/model_data.cpp).
//
// A description names vertices, groups them into rings, joins the rings into
// closed pieces and says how each face is laid onto the model's image. The
// generator checks every piece (closed, outward-wound, without handles) and
// the figures the description expects, and refuses to write anything that
// fails. See README.md for the language.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Doubles serve derived values such as normals, volumes and image coordinates. The positions that
// get written are the integers in Vertex::p, so this arithmetic cannot disturb them.
struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Add(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(Vec a) { return std::sqrt(Dot(a, a)); }

struct Vertex {
    std::string name;
    int64_t p[3];  // raw 16.16
    // Raw 65536 is 1.0 unit, so 81920 becomes 1.25.
    Vec Units() const { return {p[0] / 65536.0, p[1] / 65536.0, p[2] / 65536.0}; }
};

// How a face's corners find their place on the image.
struct UvMap {
    std::string name;
    bool cylinder = false;
    // Empty for cylinders and for planar maps declared with "none". Auto never picks such a map;
    // it has to be chosen with "use".
    std::vector<Vec> dirs;  // planar maps: the normals they serve under "auto"
    // Planar: s from axis sAxis over [a0,a1] to [s0,s1]; t likewise.
    // Cylinder: s from the angle about (cx, cy), starting at angle0, one turn
    // over [s0,s1]; t from z over [a0t,a1t].
    int sAxis = 0, tAxis = 2;
    double a0 = 0, a1 = 1, s0 = 0, s1 = 1;
    // b0 and b1 are the input range for t: along tAxis on a planar map, along z on a cylinder.
    double b0 = 0, b1 = 1, t0 = 0, t1 = 1;
    double cx = 0, cy = 0, angle0 = 0;
};

struct Tri {
    // Indices into Model::verts, counter-clockwise seen from outside. CheckPiece relies on this
    // order for its edge and volume tests.
    int v[3];
    int map;      // index into the piece's maps, -1 for auto
    Vec normal;   // normal of the face it came from (chooses an auto map)
};

struct Piece {
    std::vector<Tri> tris;
    // Starts as a copy of the global maps and is only appended to, so the indices held by Tri::map
    // stay valid.
    std::vector<UvMap> maps;
};

struct Model {
    std::string name;
    std::vector<Vertex> verts;
    std::map<std::string, int> vertIndex;
    std::map<std::string, std::vector<int>> rings;
    std::vector<Piece> pieces;
    std::vector<UvMap> globalMaps;
    // An index into the current piece's maps, which is why each "piece" command resets it.
    int currentMap = -1;  // -1: auto
    bool haveFirst = false;
    int first[3] = {0, 0, 0};
    bool haveFirstUv = false;
    // Raw s, t pairs for the three corners of the model's first triangle.
    int64_t firstUv[6] = {0, 0, 0, 0, 0, 0};
    // Raw 16.16 ends of the final texture range; the default is 0.0 to 1.0.
    int64_t sRange[2] = {0, 65536}, tRange[2] = {0, 65536};
    std::vector<std::pair<std::string, std::vector<int64_t>>> expects;
    std::vector<std::pair<int, int>> flips;
};

// Where Fail says the trouble is. After parsing, gLine rests on the last line read, so messages
// from the later checks identify the file rather than a particular line.
std::string gFile;
int gLine = 0;

// Ends the whole program. main opens the output only after every model has passed, so a failure
// leaves an existing output file as it was.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", gFile.c_str(), gLine, message.c_str());
    std::exit(1);
}

// "1.25" is in model units; "@83007" is a raw 16.16 value.
int64_t ParseCoord(const std::string& token) {
    try {
        // The raw form skips floating point altogether, so an exact value survives without
        // rounding.
        if (!token.empty() && token[0] == '@') return std::stoll(token.substr(1));
        // Rounds to the nearest raw step: "1.25" gives 81920.
        return std::llround(std::stod(token) * 65536.0);
    } catch (...) {
        Fail("not a number: " + token);
    }
}

// Takes the same two notations as ParseCoord but answers in model units, so "@32768" is 0.5.
double ParseDouble(const std::string& token) {
    try {
        if (!token.empty() && token[0] == '@') return std::stoll(token.substr(1)) / 65536.0;
        return std::stod(token);
    } catch (...) {
        Fail("not a number: " + token);
    }
}

int Axis(const std::string& token) {
    if (token == "x") return 0;
    if (token == "y") return 1;
    if (token == "z") return 2;
    Fail("expected an axis x, y or z: " + token);
}

// Turns a comma-separated list into unit vectors: "+x,-y" gives (1, 0, 0) and (0, -1, 0).
std::vector<Vec> Directions(const std::string& token) {
    std::vector<Vec> dirs;
    std::stringstream list(token);
    std::string item;
    while (std::getline(list, item, ',')) {
        if (item.size() != 2 || (item[0] != '+' && item[0] != '-')) Fail("bad direction " + item);
        double sign = item[0] == '+' ? 1 : -1;
        Vec d;
        int axis = Axis(item.substr(1));
        (axis == 0 ? d.x : axis == 1 ? d.y : d.z) = sign;
        dirs.push_back(d);
    }
    return dirs;
}

// The index handed out is permanent, because verts only grows. Rings, triangles and flips all
// store these indices instead of names.
int AddVertex(Model& m, const std::string& name, int64_t x, int64_t y, int64_t z) {
    if (m.vertIndex.count(name)) Fail("vertex defined twice: " + name);
    m.vertIndex[name] = static_cast<int>(m.verts.size());
    m.verts.push_back({name, {x, y, z}});
    return m.vertIndex[name];
}

int FindVertex(const Model& m, const std::string& name) {
    auto it = m.vertIndex.find(name);
    if (it == m.vertIndex.end()) Fail("unknown vertex: " + name);
    return it->second;
}

// A ring name gives its list; a vertex name is a one-point ring (a pole).
std::vector<int> RingOrPole(const Model& m, const std::string& name) {
    // Rings are looked up first, so a ring hides a vertex of the same name.
    auto it = m.rings.find(name);
    if (it != m.rings.end()) return it->second;
    return {FindVertex(m, name)};
}

// The reference lasts only until the next "piece" command, which may reallocate the vector.
Piece& CurrentPiece(Model& m) {
    if (m.pieces.empty()) Fail("faces before the first 'piece'");
    return m.pieces.back();
}

// Sums the cross products of the fan, which gives a vector whose length is twice the area for a
// flat polygon: a unit square yields length 2. For a bent quad it is a compromise between the two
// halves.
Vec PolygonNormal(const Model& m, const std::vector<int>& poly) {
    Vec n;
    Vec a = m.verts[poly[0]].Units();
    for (size_t i = 1; i + 1 < poly.size(); ++i)
        n = Add(n, Cross(Sub(m.verts[poly[i]].Units(), a), Sub(m.verts[poly[i + 1]].Units(), a)));
    return n;
}

// A polygon, fanned from its first corner.
void AddPolygon(Model& m, const std::vector<int>& poly) {
    Piece& piece = CurrentPiece(m);
    // Every triangle of the face gets the whole face's normal, so auto picks one map for all of
    // them and a bent quad is not split across two parts of the image.
    Vec n = PolygonNormal(m, poly);
    for (size_t i = 1; i + 1 < poly.size(); ++i)
        piece.tris.push_back({{poly[0], poly[i], poly[i + 1]}, m.currentMap, n});
}

// The band between two rings. Rings of one size give quads
// (a[i], a[i+1], b[i+1], b[i]); a one-point ring gives a fan; rings of
// different sizes are stitched by their fraction of a turn.
void Band(Model& m, const std::vector<int>& a, const std::vector<int>& b) {
    // With rings counter-clockwise from +z and listed from bottom to top, the faces wind outward.
    // Ring a's edges are used forwards and ring b's backwards, which lets the next band, or a cap,
    // meet each edge once in reverse.
    size_t na = a.size(), nb = b.size();
    if (na == 1 && nb == 1) Fail("a band between two poles");
    if (na == nb) {
        for (size_t i = 0; i < na; ++i)
            AddPolygon(m, {a[i], a[(i + 1) % na], b[(i + 1) % nb], b[i]});
        return;
    }
    // The corners of b are taken as j+1 then j, keeping to the rule that the second ring's edges
    // run backwards.
    if (na == 1) {
        for (size_t j = 0; j < nb; ++j) AddPolygon(m, {a[0], b[(j + 1) % nb], b[j]});
        return;
    }
    if (nb == 1) {
        for (size_t i = 0; i < na; ++i) AddPolygon(m, {a[i], a[(i + 1) % na], b[0]});
        return;
    }
    // Each step adds one triangle and advances the ring whose next corner comes sooner in the
    // turn, comparing (i+1)/na with (j+1)/nb by cross-multiplying, with ties going to a. For 4
    // against 2 corners the steps are a a b a a b, six triangles in all. Once one ring is used up
    // the other finishes alone, and the modulo brings a full count back to corner 0.
    size_t i = 0, j = 0;
    while (i < na || j < nb) {
        bool stepA = j == nb || (i < na && (i + 1) * nb <= (j + 1) * na);
        if (stepA) {
            AddPolygon(m, {a[i % na], a[(i + 1) % na], b[j % nb]});
            ++i;
        } else {
            AddPolygon(m, {a[i % na], b[(j + 1) % nb], b[j % nb]});
            ++j;
        }
    }
}

std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    // Without a '#', find returns npos and substr keeps the whole line.
    std::stringstream in(line.substr(0, line.find('#')));
    std::string token;
    while (in >> token) out.push_back(token);
    return out;
}

// n counts the command word too and is a minimum; the commands with a fixed form ignore further
// tokens.
void Need(const std::vector<std::string>& t, size_t n, const char* usage) {
    if (t.size() < n) Fail(std::string("usage: ") + usage);
}

// The result is valid only for the current piece. If two maps share a name, the one declared first
// is found.
int MapIndex(Model& m, const std::string& name) {
    if (name == "auto") return -1;
    const auto& maps = CurrentPiece(m).maps;
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i].name == name) return static_cast<int>(i);
    Fail("unknown uv map: " + name);
}

void Parse(Model& m, const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        // Counted before blank lines are skipped, so that messages carry the true line number.
        ++gLine;
        std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        const std::string& op = t[0];
        if (op == "model") {
            Need(t, 2, "model NAME");
            m.name = t[1];
        } else if (op == "v") {
            Need(t, 5, "v NAME x y z");
            AddVertex(m, t[1], ParseCoord(t[2]), ParseCoord(t[3]), ParseCoord(t[4]));
        } else if (op == "pair") {
            // Mirror twins about y = 0: NAME+ on the +y side, NAME- on the -y side.
            Need(t, 5, "pair NAME x y z");
            // The sign given for y does not matter. A y of 0 would put both twins on one point,
            // which CheckExpectations refuses.
            int64_t y = std::llabs(ParseCoord(t[3]));
            AddVertex(m, t[1] + "+", ParseCoord(t[2]), y, ParseCoord(t[4]));
            AddVertex(m, t[1] + "-", ParseCoord(t[2]), -y, ParseCoord(t[4]));
        } else if (op == "ellipse") {
            // NAME0..NAMEn-1 counter-clockwise seen from +z, a ring of its own.
            Need(t, 9, "ellipse NAME n cx cy z rx ry start_degrees");
            int n = std::stoi(t[2]);
            double cx = ParseDouble(t[3]), cy = ParseDouble(t[4]);
            int64_t z = ParseCoord(t[5]);
            double rx = ParseDouble(t[6]), ry = ParseDouble(t[7]), start = ParseDouble(t[8]);
            // With n = 4, centre 0 0, radii 2 and 1 and start 0, the corners are (2, 0), (0, 1),
            // (-2, 0) and (0, -1).
            std::vector<int> ring;
            for (int k = 0; k < n; ++k) {
                double a = (start + 360.0 * k / n) * M_PI / 180.0;
                ring.push_back(AddVertex(m, t[1] + std::to_string(k),
                                         std::llround((cx + rx * std::cos(a)) * 65536.0),
                                         std::llround((cy + ry * std::sin(a)) * 65536.0), z));
            }
            m.rings[t[1]] = ring;
        } else if (op == "move") {
            // Puts a vertex (from an ellipse, say) exactly where it must be.
            Need(t, 5, "move NAME x y z");
            // Rings hold indices, so they follow the move. Faces do too, but AddPolygon has
            // already stored their normals, so move a vertex before using it in a face, or auto
            // will judge by the old shape.
            Vertex& v = m.verts[FindVertex(m, t[1])];
            // A token "=" keeps that coordinate: "move e0 = = 1.5" changes only z.
            for (int k = 0; k < 3; ++k)
                if (t[2 + k] != "=") v.p[k] = ParseCoord(t[2 + k]);
        } else if (op == "ring") {
            Need(t, 3, "ring NAME a b ...");
            std::vector<int> ring;
            for (size_t k = 2; k < t.size(); ++k) ring.push_back(FindVertex(m, t[k]));
            // Using a ring name again replaces the list; faces already made from the old one are
            // unaffected.
            m.rings[t[1]] = ring;
        } else if (op == "piece") {
            m.pieces.push_back({});
            // Maps declared before the first piece reach every piece through this copy. Later ones
            // belong only to the piece they appear in.
            m.pieces.back().maps = m.globalMaps;
            m.currentMap = -1;
        } else if (op == "uvmap") {
            // uvmap NAME DIRS S-AXIS a0 a1 s0 s1 T-AXIS b0 b1 t0 t1
            Need(t, 13, "uvmap NAME DIRS x a0 a1 s0 s1 z b0 b1 t0 t1");
            UvMap map;
            map.name = t[1];
            if (t[2] != "none") map.dirs = Directions(t[2]);
            map.sAxis = Axis(t[3]);
            map.a0 = ParseDouble(t[4]), map.a1 = ParseDouble(t[5]);
            map.s0 = ParseDouble(t[6]), map.s1 = ParseDouble(t[7]);
            map.tAxis = Axis(t[8]);
            map.b0 = ParseDouble(t[9]), map.b1 = ParseDouble(t[10]);
            map.t0 = ParseDouble(t[11]), map.t1 = ParseDouble(t[12]);
            (m.pieces.empty() ? m.globalMaps : m.pieces.back().maps).push_back(map);
        } else if (op == "uvcyl") {
            // uvcyl NAME cx cy angle0 s0 s1 z0 z1 t0 t1
            Need(t, 11, "uvcyl NAME cx cy angle0 s0 s1 z0 z1 t0 t1");
            UvMap map;
            map.name = t[1];
            // No directions are set, so a cylinder is used only by faces that follow a "use"
            // naming it.
            map.cylinder = true;
            map.cx = ParseDouble(t[2]), map.cy = ParseDouble(t[3]), map.angle0 = ParseDouble(t[4]);
            map.s0 = ParseDouble(t[5]), map.s1 = ParseDouble(t[6]);
            map.b0 = ParseDouble(t[7]), map.b1 = ParseDouble(t[8]);
            map.t0 = ParseDouble(t[9]), map.t1 = ParseDouble(t[10]);
            (m.pieces.empty() ? m.globalMaps : m.pieces.back().maps).push_back(map);
        } else if (op == "use") {
            Need(t, 2, "use MAP|auto");
            // Stays in force for all following faces until another "use" or the next "piece".
            m.currentMap = MapIndex(m, t[1]);
        } else if (op == "loft") {
            // loft [flat] RING|POLE ... [flat]
            Need(t, 3, "loft [flat] RING ... [flat]");
            // begin and end close in on the ring names once the optional "flat" markers are taken
            // off either end.
            size_t begin = 1, end = t.size();
            bool flatStart = t[begin] == "flat", flatEnd = t[end - 1] == "flat";
            if (flatStart) ++begin;
            if (flatEnd) --end;
            std::vector<std::vector<int>> rings;
            for (size_t k = begin; k < end; ++k) rings.push_back(RingOrPole(m, t[k]));
            if (flatStart) {
                // The starting cap is reversed so that it faces away from the body and its edges
                // oppose those of the first band. The closing cap needs no reversal, since a band
                // already uses its second ring backwards. Two four-cornered rings with both caps
                // give 2 + 8 + 2 = 12 triangles.
                std::vector<int> r(rings.front().rbegin(), rings.front().rend());
                AddPolygon(m, r);
            }
            for (size_t k = 0; k + 1 < rings.size(); ++k) Band(m, rings[k], rings[k + 1]);
            if (flatEnd) AddPolygon(m, rings.back());
        } else if (op == "strip") {
            // strip CHAIN CHAIN ...: like loft, but the chains are open.
            Need(t, 3, "strip CHAIN CHAIN ...");
            for (size_t k = 1; k + 1 < t.size(); ++k) {
                std::vector<int> a = RingOrPole(m, t[k]), b = RingOrPole(m, t[k + 1]);
                if (a.size() != b.size()) Fail("strip: chains of different lengths");
                // No wrap-around here: chains of n points give n - 1 quads. The open borders must
                // be met by other faces of the piece, or CheckPiece will refuse it.
                for (size_t i = 0; i + 1 < a.size(); ++i) AddPolygon(m, {a[i], a[i + 1], b[i + 1], b[i]});
            }
        } else if (op == "face") {
            Need(t, 4, "face a b c ...");
            std::vector<int> poly;
            // Only vertex names are accepted, in counter-clockwise order seen from outside.
            for (size_t k = 1; k < t.size(); ++k) poly.push_back(FindVertex(m, t[k]));
            AddPolygon(m, poly);
        } else if (op == "flip") {
            Need(t, 3, "flip a b");
            // Only recorded for now. Build does the flipping once all faces exist, so the line may
            // come before the faces it concerns, though not before its two vertices.
            m.flips.push_back({FindVertex(m, t[1]), FindVertex(m, t[2])});
        } else if (op == "first") {
            Need(t, 4, "first a b c");
            m.haveFirst = true;
            // The order matters: Build accepts any rotation of these corners but not the opposite
            // winding.
            for (int k = 0; k < 3; ++k) m.first[k] = FindVertex(m, t[1 + k]);
        } else if (op == "firstuv") {
            Need(t, 7, "firstuv s0 t0 s1 t1 s2 t2");
            m.haveFirstUv = true;
            for (int k = 0; k < 6; ++k) m.firstUv[k] = ParseCoord(t[1 + k]);
        } else if (op == "srange" || op == "trange") {
            Need(t, 3, "srange|trange lo hi");
            int64_t* r = op == "srange" ? m.sRange : m.tRange;
            r[0] = ParseCoord(t[1]), r[1] = ParseCoord(t[2]);
        } else if (op == "expect") {
            Need(t, 3, "expect WHAT values...");
            std::vector<int64_t> values;
            // The two counts are plain numbers, while everything else is compared in raw 16.16:
            // "expect n 36" stores 36, but "expect x -1 1" stores -65536 and 65536.
            bool count = t[1] == "n" || t[1] == "distinct";
            for (size_t k = 2; k < t.size(); ++k)
                values.push_back(count ? static_cast<int64_t>(ParseDouble(t[k])) : ParseCoord(t[k]));
            m.expects.push_back({t[1], values});
        } else {
            Fail("unknown command: " + op);
        }
    }
}

// Swaps the diagonal a-b of the two triangles that share it.
void Flip(Model& m, int a, int b) {
    // On a properly wound surface one triangle runs a to b and its neighbour b to a, so the
    // direction tells them apart. The pointers stay good because no triangle is added or removed
    // meanwhile.
    Tri* left = nullptr;
    Tri* right = nullptr;
    for (Piece& piece : m.pieces)
        for (Tri& tri : piece.tris)
            for (int k = 0; k < 3; ++k) {
                if (tri.v[k] == a && tri.v[(k + 1) % 3] == b) left = &tri;
                if (tri.v[k] == b && tri.v[(k + 1) % 3] == a) right = &tri;
            }
    if (!left || !right) Fail("flip: no edge " + m.verts[a].name + "-" + m.verts[b].name);
    auto opposite = [](const Tri& tri, int p, int q) {
        for (int k = 0; k < 3; ++k)
            if (tri.v[k] != p && tri.v[k] != q) return tri.v[k];
        return -1;
    };
    // The four outer edges b-c, c-a, a-d and d-b keep their directions, so the surrounding
    // triangles still match and only the shared diagonal changes.
    int c = opposite(*left, a, b), d = opposite(*right, a, b);
    // (a, b, c) and (b, a, d) become (c, a, d) and (d, b, c).
    *left = {{c, a, d}, left->map, {}};
    *right = {{d, b, c}, right->map, {}};
    // The old face normal no longer describes either triangle, so each gets its own for auto to
    // judge by.
    for (Tri* tri : {left, right})
        tri->normal = Cross(Sub(m.verts[tri->v[1]].Units(), m.verts[tri->v[0]].Units()),
                            Sub(m.verts[tri->v[2]].Units(), m.verts[tri->v[0]].Units()));
}

// Checks one piece: closed (each directed edge met once by its reverse),
// connected, without handles, outward-wound, no flat triangles.
void CheckPiece(const Model& m, const Piece& piece, int index) {
    // Keyed by direction: a to b and b to a are separate entries, and each should be counted
    // exactly once.
    std::map<std::pair<int, int>, int> edges;
    std::set<int> used;
    double volume = 0;
    for (const Tri& tri : piece.tris) {
        for (int k = 0; k < 3; ++k) {
            edges[{tri.v[k], tri.v[(k + 1) % 3]}]++;
            used.insert(tri.v[k]);
        }
        Vec a = m.verts[tri.v[0]].Units(), b = m.verts[tri.v[1]].Units(), c = m.verts[tri.v[2]].Units();
        // The length of this cross product is twice the triangle's area, in square model units.
        if (Len(Cross(Sub(b, a), Sub(c, a))) < 1e-9)
            Fail("piece " + std::to_string(index) + ": flat triangle " + m.verts[tri.v[0]].name + " " +
                 m.verts[tri.v[1]].name + " " + m.verts[tri.v[2]].name);
        // The signed volume of the tetrahedron from the origin to this triangle. Over a closed
        // surface the sum is the enclosed volume wherever the origin lies, positive when the faces
        // wind outward, so it is judged only after the edge test.
        volume += Dot(a, Cross(b, c)) / 6.0;
    }
    for (const auto& [edge, count] : edges) {
        auto back = edges.find({edge.second, edge.first});
        if (count != 1 || back == edges.end() || back->second != 1)
            Fail("piece " + std::to_string(index) + ": edge " + m.verts[edge.first].name + "-" +
                 m.verts[edge.second].name + " is not met once by its reverse");
    }
    long faces = static_cast<long>(piece.tris.size());
    // Vertices minus edges plus faces. Each edge was stored in both directions, hence the halving.
    // A box has 8 - 18 + 12 = 2; a ring-shaped surface gives 0, and two separate boxes give 4.
    long euler = static_cast<long>(used.size()) - static_cast<long>(edges.size() / 2) + faces;
    if (euler != 2) Fail("piece " + std::to_string(index) + ": Euler characteristic " + std::to_string(euler));
    if (volume <= 0) Fail("piece " + std::to_string(index) + ": inside out (volume " + std::to_string(volume) + ")");
}

struct Corner {
    int vertex;
    // Still in the maps' own scale; Build fits them to the final range.
    double s, t;
};

double Coord(Vec p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Texture coordinates of one triangle, before the final fit to the ranges.
void MapTriangle(const Model& m, const Piece& piece, const Tri& tri, Corner out[3]) {
    int mapIndex = tri.map;
    if (mapIndex < 0) {
        double best = -1e30;
        Vec n = tri.normal;
        double len = Len(n);
        for (size_t i = 0; i < piece.maps.size(); ++i)
            for (Vec d : piece.maps[i].dirs) {
                // The cosine of the angle between the face and the direction, so the best-aligned
                // map wins: a normal of (0.6, 0, 0.8) prefers +z to +x. On a tie the map declared
                // first stays chosen.
                double score = Dot(n, d) / len;
                if (score > best) best = score, mapIndex = static_cast<int>(i);
            }
        if (mapIndex < 0) Fail("no uv map with a direction in model " + m.name);
    }
    const UvMap& map = piece.maps[mapIndex];
    double angle[3];
    for (int k = 0; k < 3; ++k) {
        Vec p = m.verts[tri.v[k]].Units();
        out[k].vertex = tri.v[k];
        if (!map.cylinder) {
            // Linear and not clamped. With a0 = -1, a1 = 1, s0 = 0 and s1 = 1, a coordinate of 0.5
            // gives 0.75, and 2 gives 1.5. The two ends of the input range must differ, as their
            // difference is the divisor.
            out[k].s = map.s0 + (Coord(p, map.sAxis) - map.a0) / (map.a1 - map.a0) * (map.s1 - map.s0);
            out[k].t = map.t0 + (Coord(p, map.tAxis) - map.b0) / (map.b1 - map.b0) * (map.t1 - map.t0);
        } else {
            double dx = p.x - map.cx, dy = p.y - map.cy;
            // A corner on the axis has no angle of its own; NaN marks it so that the steps below
            // leave it out until the others are settled.
            angle[k] = std::hypot(dx, dy) < 1e-6 ? NAN : std::atan2(dy, dx) * 180.0 / M_PI - map.angle0;
            out[k].t = map.t0 + (p.z - map.b0) / (map.b1 - map.b0) * (map.t1 - map.t0);
        }
    }
    // Planar maps are finished; angle has been filled in only for cylinders.
    if (!map.cylinder) return;
    // Keep the triangle on one side of the seam; a corner on the axis takes
    // the mean angle of the others.
    for (double& a : angle)
        if (!std::isnan(a)) a = std::fmod(std::fmod(a, 360.0) + 360.0, 360.0);
    // All known angles now lie from 0 up to 360. The inner fmod keeps the sign, so -30 needs the
    // added turn to become 330.
    double lo = 1e9, hi = -1e9;
    for (double a : angle)
        if (!std::isnan(a)) lo = std::min(lo, a), hi = std::max(hi, a);
    // A spread above half a turn means the triangle crosses the seam. Angles 350, 355 and 10
    // become 350, 355 and 370, so it covers 20 degrees instead of nearly the whole image. Its s
    // may therefore pass s1.
    if (hi - lo > 180.0)
        for (double& a : angle)
            if (!std::isnan(a) && a < 180.0) a += 360.0;
    // The mean must follow the seam shift: 350 and 370 average to 360, between the two corners,
    // whereas 350 and 10 would give 180, on the far side.
    double sum = 0;
    int count = 0;
    for (double a : angle)
        if (!std::isnan(a)) sum += a, ++count;
    for (int k = 0; k < 3; ++k) {
        double a = std::isnan(angle[k]) ? sum / count : angle[k];
        out[k].s = map.s0 + a / 360.0 * (map.s1 - map.s0);
    }
}

// vertex, s and t run in parallel, three entries per triangle, so a corner's index in one fits the
// others.
struct Output {
    std::vector<int> vertex;        // per corner
    std::vector<int64_t> s, t;      // per corner, raw
    std::vector<int> pieceStart;    // first triangle of each piece
};

// The extremes return the output limits themselves, free of rounding, so "expect s" and "expect t"
// can compare exactly. In between, 0.25 of 0 to 1 onto 0 to 65536 gives 16384. A range without
// width maps everything to outLo.
int64_t Fit(double v, double lo, double hi, int64_t outLo, int64_t outHi) {
    if (hi - lo < 1e-12) return outLo;
    if (v <= lo) return outLo;
    if (v >= hi) return outHi;
    return outLo + std::llround((v - lo) / (hi - lo) * static_cast<double>(outHi - outLo));
}

Output Build(Model& m) {
    // Flips come first so that the checks, and the search for the pinned triangle, see the final
    // surface.
    for (auto [a, b] : m.flips) Flip(m, a, b);
    for (size_t i = 0; i < m.pieces.size(); ++i) CheckPiece(m, m.pieces[i], static_cast<int>(i));

    // The pinned triangle goes first, starting at its first corner.
    if (m.haveFirst) {
        bool found = false;
        for (Piece& piece : m.pieces) {
            for (size_t i = 0; i < piece.tris.size() && !found; ++i)
                for (int r = 0; r < 3; ++r) {
                    Tri& tri = piece.tris[i];
                    if (tri.v[r] == m.first[0] && tri.v[(r + 1) % 3] == m.first[1] &&
                        tri.v[(r + 2) % 3] == m.first[2]) {
                        // Copied before the erase, because tri refers to a slot that the erase
                        // overwrites or removes.
                        Tri moved = {{m.first[0], m.first[1], m.first[2]}, tri.map, tri.normal};
                        piece.tris.erase(piece.tris.begin() + static_cast<long>(i));
                        piece.tris.insert(piece.tris.begin(), moved);
                        found = true;
                        break;
                    }
                }
            if (found) {
                // Pieces are output in order, so heading a later piece would not make the triangle
                // first in the model.
                if (&piece != &m.pieces.front()) Fail("the first triangle must be in the first piece");
                break;
            }
        }
        if (!found) Fail("model " + m.name + ": the first triangle is not on the surface in that order");
    }

    std::vector<Corner> corners;
    Output out;
    for (const Piece& piece : m.pieces) {
        // The corners gathered so far, divided by three, give the index of this piece's first
        // triangle.
        out.pieceStart.push_back(static_cast<int>(corners.size() / 3));
        for (const Tri& tri : piece.tris) {
            Corner c[3];
            MapTriangle(m, piece, tri, c);
            corners.insert(corners.end(), c, c + 3);
        }
    }
    // The first triangle's computed coordinates are replaced by firstuv, so they are kept out of
    // the range. Otherwise they could shrink the rest of the model within the image.
    size_t pinned = m.haveFirstUv ? 3 : 0;
    // One range spans all pieces, which keeps them in the same proportion to each other. The
    // smallest and largest values then land exactly on the ends of srange and trange.
    double sLo = 1e30, sHi = -1e30, tLo = 1e30, tHi = -1e30;
    for (size_t i = pinned; i < corners.size(); ++i) {
        sLo = std::min(sLo, corners[i].s), sHi = std::max(sHi, corners[i].s);
        tLo = std::min(tLo, corners[i].t), tHi = std::max(tHi, corners[i].t);
    }
    for (size_t i = 0; i < corners.size(); ++i) {
        out.vertex.push_back(corners[i].vertex);
        if (i < pinned) {
            out.s.push_back(m.firstUv[2 * i]);
            out.t.push_back(m.firstUv[2 * i + 1]);
        } else {
            out.s.push_back(Fit(corners[i].s, sLo, sHi, m.sRange[0], m.sRange[1]));
            out.t.push_back(Fit(corners[i].t, tLo, tHi, m.tRange[0], m.tRange[1]));
        }
    }
    return out;
}

// Checks the description's "expect" lines against what was built.
void CheckExpectations(const Model& m, const Output& out) {
    std::set<std::vector<int64_t>> distinct;
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    for (int v : out.vertex) {
        const Vertex& vert = m.verts[v];
        distinct.insert({vert.p[0], vert.p[1], vert.p[2]});
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], vert.p[k]), hi[k] = std::max(hi[k], vert.p[k]);
    }
    // Indices are compared with positions: fewer distinct positions than used indices means that
    // two names lie on the same point.
    std::set<int> usedNames(out.vertex.begin(), out.vertex.end());
    if (usedNames.size() != distinct.size()) Fail("model " + m.name + ": two vertices share a position");
    // Applies to the whole model, so a leftover ellipse corner or half of a pair also stops the
    // run.
    if (usedNames.size() != m.verts.size()) Fail("model " + m.name + ": a vertex is not used");
    auto minmax = [](const std::vector<int64_t>& v) {
        auto [a, b] = std::minmax_element(v.begin(), v.end());
        return std::vector<int64_t>{*a, *b};
    };
    // Ranges are stored lowest first and whole lists are compared, so an expectation must give
    // both ends in that order. The s and t ranges include the pinned corners.
    std::map<std::string, std::vector<int64_t>> got = {
        {"n", {static_cast<int64_t>(out.vertex.size())}},
        {"distinct", {static_cast<int64_t>(distinct.size())}},
        {"x", {lo[0], hi[0]}},
        {"y", {lo[1], hi[1]}},
        {"z", {lo[2], hi[2]}},
        {"s", minmax(out.s)},
        {"t", minmax(out.t)},
    };
    // Mismatches are collected instead of stopping at the first, so one run reports all the
    // figures that differ in this model.
    bool ok = true;
    for (const auto& [what, values] : m.expects) {
        auto it = got.find(what);
        if (it == got.end()) Fail("unknown expectation: " + what);
        if (it->second != values) {
            ok = false;
            std::fprintf(stderr, "model %s: %s is", m.name.c_str(), what.c_str());
            for (int64_t v : it->second) std::fprintf(stderr, " %lld", static_cast<long long>(v));
            std::fprintf(stderr, ", expected");
            for (int64_t v : values) std::fprintf(stderr, " %lld", static_cast<long long>(v));
            std::fprintf(stderr, "\n");
        }
    }
    if (!ok) std::exit(1);
}

void Emit(std::ostream& os, const Model& m, const Output& out) {
    // n counts corners, not triangles. Each corner is written out in full without an index list:
    // 12 triangles give 36 corners, 108 position values and 72 texture values.
    size_t n = out.vertex.size();
    os << "\n// " << m.name << ": " << n / 3 << " triangles";
    if (out.pieceStart.size() > 1) {
        os << " in " << out.pieceStart.size() << " pieces starting at triangles";
        for (int start : out.pieceStart) os << ' ' << start;
    }
    os << ".\nstatic const GLfixed k" << m.name << "Positions[" << n * 3 << "] = {\n";
    for (size_t i = 0; i < n; ++i) {
        const Vertex& v = m.verts[out.vertex[i]];
        os << "    " << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ",\n";
    }
    os << "};\nstatic const GLfixed k" << m.name << "TexCoords[" << n * 2 << "] = {\n";
    for (size_t i = 0; i < n; ++i) os << "    " << out.s[i] << ", " << out.t[i] << ",\n";
    os << "};\nconst ModelData k" << m.name << "Data = {" << n << ", k" << m.name << "Positions, k" << m.name
       << "TexCoords};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: modelgen OUTPUT.cpp SHAPE...\n");
        return 2;
    }
    // Everything is gathered in memory and written in one go at the end, after every shape has
    // passed its checks.
    std::ostringstream os;
    os << "// Generated by tools/modelgen from tools/modelgen/shapes; regenerate with\n"
          "// the regen-models target rather than editing by hand.\n"
          "#include \"content/model_data.h\"\n";
    for (int i = 2; i < argc; ++i) {
        gFile = argv[i];
        gLine = 0;
        // A fresh model for each file, so names, rings and maps do not carry over from one shape
        // to the next.
        Model model;
        Parse(model, argv[i]);
        if (model.name.empty()) Fail("no 'model' line");
        Output out = Build(model);
        CheckExpectations(model, out);
        Emit(os, model, out);
        // The first figure is the number of corners, so a vertex shared by several triangles is
        // counted once for each.
        std::printf("%s: %zu vertices, %zu pieces\n", model.name.c_str(), out.vertex.size(), out.pieceStart.size());
    }
    std::ofstream file(argv[1]);
    file << os.str();
    // This also catches an output file that could not be opened, as the stream stays in its failed
    // state.
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
