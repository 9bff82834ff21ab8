/*
 * Tests the path from navigation curves and an entity's NavRep property to the calls made on a
 * shape service. CurveSet supplies made-up curves from which NavSegmentList builds segments with
 * radii, and SetNavRep writes sphere entries into an entity. RegisterNavigation takes both and
 * sends spheres, culling spheres and segments to RecordingShapes, whose lists the tests compare.
 * NavRepReports stands in as the property error sink while it lives, so entries left out can be
 * counted by their reports. A segment list has to be built before it is passed on, and it refers
 * to the matrix it was built with.
 */
#include "world/construction/NavigationRegistration.h"
#include "core/math/Vector2.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/attach/AttachDoubles.h"
#include "world/construction/ModelAsset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Describes one curve by its number of points; CurveSet makes up the coordinates. An empty radius
// means that the curve has none, which is not the same as a radius of 0.
struct Curve {
    int32_t kind;
    int32_t points;
    std::optional<float> radius;
};

class CurveSet final : public INavigationCurveSet {
public:
    explicit CurveSet(std::vector<Curve> curves) : m_curves(std::move(curves)) {
        // Runs over the member because the parameter has already been moved from. Point i lies at
        // (i, 0, 0), so neighbouring points are one unit apart, and m_points keeps the same index
        // as m_curves.
        for (const Curve& curve : m_curves) {
            std::vector<Vector3> points;
            for (int32_t i = 0; i < curve.points; ++i) {
                points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
            }
            m_points.push_back(points);
        }
    }
    int32_t GetCount() const override { return static_cast<int32_t>(m_curves.size()); }
    int32_t GetPointCount(int32_t curve) const override { return m_curves[curve].points; }
    const Vector3* GetPoints(int32_t curve) const override {
        return m_points[curve].empty() ? nullptr : m_points[curve].data();
    }
    // Returns false and leaves the output untouched when the curve has no radius.
    bool GetRadius(int32_t curve, float& radius) const override {
        if (!m_curves[curve].radius) {
            return false;
        }
        radius = *m_curves[curve].radius;
        return true;
    }
    int32_t GetKind(int32_t curve) const override { return m_curves[curve].kind; }

private:
    std::vector<Curve> m_curves;
    std::vector<std::vector<Vector3>> m_points;
};

constexpr int32_t kPoly = INavigationCurveSet::kPolyline;
constexpr int32_t kPairs = INavigationCurveSet::kLineList;

TEST(NavSegmentListTest, SegmentsAndRadiiFollowTheCurves) {
    // A polyline of n points gives n - 1 segments, a line list one for each full pair, so five
    // points give two and the last is dropped. A curve without a radius takes that of the first
    // curve if no other differs, as in the first case. It gets the caller's fallback if it comes
    // before the first radius or if a different radius turns up later, as in the fifth case, where
    // the 3 at the end turns the second segment into 1.
    const struct {
        const char* name;
        std::vector<Curve> curves;
        std::vector<float> radii;
    } cases[] = {
        {"A (radius 2) then B: one radius for all",
         {{kPoly, 4, 2.0f}, {kPoly, 3, {}}},
         {2, 2, 2, 2, 2}},
        {"B then A: fallback, then A's own", {{kPoly, 3, {}}, {kPoly, 4, 2.0f}}, {1, 1, 2, 2, 2}},
        {"equal radii stay the default", {{kPoly, 2, 3.0f}, {kPairs, 4, 3.0f}}, {3, 3, 3}},
        {"a second radius takes over", {{kPoly, 3, 2.0f}, {kPairs, 2, 5.0f}}, {2, 2, 5}},
        {"a curve without radius between keeps the fallback",
         {{kPoly, 2, 2.0f}, {kPoly, 2, {}}, {kPoly, 2, 2.0f}, {kPoly, 2, 3.0f}},
         {2, 1, 2, 3}},
        {"one point, no segment, no radius", {{kPoly, 1, 4.0f}, {kPoly, 2, 2.0f}}, {2}},
        {"a line list of five points is two segments", {{kPairs, 5, {}}}, {1, 1}},
        {"other kinds add nothing", {{0, 4, 2.0f}, {kPairs, 0, 2.0f}}, {}},
    };
    for (const auto& c : cases) {
        CurveSet curves(c.curves);
        Matrix44 world;
        NavSegmentList list;
        list.Build(curves, world);
        std::vector<float> radii;
        for (int32_t i = 0; i < list.GetCount(); ++i) {
            // The fallback is 1, a radius no curve in the table has, so a 1 among the results can
            // only come from here.
            radii.push_back(list.GetRadius(i, 1.0f));
        }
        EXPECT_EQ(radii, c.radii) << c.name;
        // The list keeps the address and not a copy, so the matrix must live as long as the list
        // is used.
        EXPECT_EQ(list.GetWorld(), &world) << c.name;
        // The count is one past the last index and has to give null, also for the empty list.
        EXPECT_EQ(list.GetSegment(list.GetCount()), nullptr) << c.name;
    }
    // The points have x = 0, 1, 2 and 3 and pair up as 0-1 and 2-3, so the second segment starts
    // at 2. Read as a polyline, it would start at 1.
    CurveSet pairs({{kPairs, 4, {}}});
    Matrix44 world;
    NavSegmentList list;
    list.Build(pairs, world);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_FLOAT_EQ(list.GetSegment(1)->start.x, 2.0f);
    EXPECT_FLOAT_EQ(list.GetSegment(1)->vector.x, 1.0f);
    EXPECT_FLOAT_EQ(list.GetSegment(1)->unit.x, 1.0f);
}

// Keeps what the service is told, one list for each kind of call, in the order of arrival. Handles
// of culling spheres and removals are reduced to ids for easy comparison; for segments only the
// radius and the transform flag are kept.
class RecordingShapes final : public INavigationShapeService {
public:
    void AddNavigationSphere(const NavSphereRequest& sphere) override { spheres.push_back(sphere); }
    void AddCullingSphere(const EntityHandle& parent, const EntityHandle& entity,
                          const Vector3& position, float radius, bool terrain) override {
        culling.push_back({position, radius, terrain, parent.GetId(), entity.GetId()});
    }
    void AddSegment(const NavSegment&, float radius, const Matrix44&, bool transform) override {
        segments.emplace_back(radius, transform);
    }
    void RemoveEntity(const EntityHandle& entity) override { removed.push_back(entity.GetId()); }
    void RegisterTree(const EntityHandle&) override {}

    struct Culling {
        Vector3 position;
        float radius;
        bool terrain;
        uintptr_t parent;
        uintptr_t entity;
    };
    std::vector<NavSphereRequest> spheres;
    std::vector<Culling> culling;
    std::vector<std::pair<float, bool>> segments;
    std::vector<uintptr_t> removed;
};

// One sphere entry as a test writes it. An empty optional, a false culling flag or a terrain of 0
// leaves the key out of the map, so tests can check what a missing key leads to.
struct SphereEntry {
    std::optional<Vector3> position = {};
    std::optional<float> radius = {};
    bool culling = false;
    std::optional<Vector2> direction = {};
    int32_t terrain = 0;
};

// Builds the nesting that registration reads: the entity holds a NavRep map, the map a list of
// spheres, and the list one map for each entry. A second call on the same entity replaces the
// NavRep set before.
void SetNavRep(Entity& entity, std::initializer_list<SphereEntry> entries) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const SphereEntry& e : entries) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (e.position) {
            KRPropertyMap::SetVector3(*map, StringToken("Position"), *e.position);
        }
        if (e.radius) {
            KRPropertyMap::SetFloat(*map, StringToken("Radius"), *e.radius);
        }
        if (e.culling) {
            KRPropertyMap::SetBool(*map, kWorldKeyCullingShape, true);
        }
        if (e.direction) {
            map->Set(kWorldKeyNavShapeDirection,
                     KRPropertyValueRef::Make(new Vector2PropertyValue(*e.direction)));
        }
        if (e.terrain != 0) {
            KRPropertyMap::SetInt(*map, kWorldKeyTerrainType, e.terrain);
        }
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> navRep(new KRPropertyMap());
    KRPropertyMap::SetObject(*navRep, kWorldKeyNavigationSpheres, list.Get());
    KRPropertyMap::SetMapValue(entity, kWorldKeyNavRep, navRep.Get());
}

TEST(RegisterNavigationTest, SpheresThenCullingSpheresThenSegments) {
    auto rock = MakeAttachEntity("Rock", 21);
    // Of the seven entries, the first and last go to the culling list and the second and sixth to
    // the sphere list. The other three are left out: one has no radius, one no position and one a
    // negative radius.
    SetNavRep(*rock, {{Vector3(1, 0, 0), 2.0f, true, {}, 3},
                      {Vector3(0, 0, 1), 1.5f, false, Vector2(0.05f, 0.05f)},
                      {Vector3(0, 1, 0), {}},
                      {{}, 1.0f},
                      {Vector3(2, 0, 0), -0.5f},
                      {Vector3(0, 0, 2), 0.5f, false, Vector2(1.0f, 0.0f)},
                      {Vector3(3, 0, 0), 4.0f, true}});
    Matrix44 world;
    // A quarter turn about y followed by a shift of 10 along x. It takes the point (0, 0, 1) to
    // (1, 0, 0) and then to (11, 0, 0).
    world.RotationYawPitchRoll(1.5707964f, 0.0f, 0.0f);
    world.At(3, 0) = 10.0f;
    CurveSet curves({{kPoly, 3, 2.5f}});
    NavSegmentList segments;
    segments.Build(curves, world);

    for (const bool transform : {false, true}) {
        RecordingShapes shapes;
        EXPECT_TRUE(RegisterNavigation(shapes, EntityHandle(rock.Get(), nullptr), world, transform,
                                       &segments, 0, nullptr));
        ASSERT_EQ(shapes.spheres.size(), 2u) << transform;
        const NavSphereRequest& first = shapes.spheres[0];
        EXPECT_FLOAT_EQ(first.radius, 1.5f);
        EXPECT_FALSE(first.hasDirection) << "x*x + z*z = 0.005 is no direction";
        EXPECT_EQ(first.entity.GetId(), 21u);
        // An id of 0 stands for no parent.
        EXPECT_EQ(first.parent.GetId(), 0u);
        // The entries carry neither a size nor a teleport id, so 2 and -1 are what a request holds
        // without them.
        EXPECT_EQ(first.animalSize, 2);
        EXPECT_EQ(first.teleportId, -1);
        const NavSphereRequest& second = shapes.spheres[1];
        ASSERT_TRUE(second.hasDirection);
        ASSERT_EQ(shapes.culling.size(), 2u);
        // The first culling entry has terrain type 3 and the last has none, which the service sees
        // as true and false.
        EXPECT_TRUE(shapes.culling[0].terrain);
        EXPECT_FALSE(shapes.culling[1].terrain);
        EXPECT_FLOAT_EQ(shapes.culling[1].radius, 4.0f);
        if (!transform) {
            // As written in the data.
            EXPECT_FLOAT_EQ(first.position.z, 1.0f);
            EXPECT_FLOAT_EQ(second.direction.x, 1.0f);
            EXPECT_FLOAT_EQ(shapes.culling[0].position.x, 1.0f);
        } else {
            EXPECT_NEAR(first.position.x, 11.0f, 1e-5f);
            EXPECT_NEAR(first.position.z, 0.0f, 1e-5f);
            // A direction is turned but not shifted; with the shift its x would be 10. Its two
            // numbers are x and z, so y stays 0.
            EXPECT_NEAR(second.direction.x, 0.0f, 1e-5f);
            // Only the size is checked, which leaves the sense of the rotation open.
            EXPECT_NEAR(std::fabs(second.direction.z), 1.0f, 1e-5f);
            EXPECT_NEAR(second.direction.y, 0.0f, 1e-5f);
            EXPECT_NEAR(shapes.culling[0].position.x, 10.0f, 1e-5f);
        }
        // Three points make two segments, both with the curve's radius of 2.5. The transform flag
        // is handed on to the service with each.
        EXPECT_EQ(shapes.segments,
                  (std::vector<std::pair<float, bool>>{{2.5f, transform}, {2.5f, transform}}));
    }
}

TEST(RegisterNavigationTest, NothingWithoutSpheresAndTheRegistrarForwards) {
    auto crate = MakeAttachEntity("Crate", 22);
    RecordingShapes shapes;
    // First the entity has no NavRep at all, then one without a list of spheres; both must return
    // false.
    EXPECT_FALSE(RegisterNavigation(shapes, EntityHandle(crate.Get(), nullptr), Matrix44(), true,
                                    nullptr, 0, nullptr));
    KRIntrusivePointer<KRPropertyMap> empty(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*crate, kWorldKeyNavRep, empty.Get());
    EXPECT_FALSE(RegisterNavigation(shapes, EntityHandle(crate.Get(), nullptr), Matrix44(), true,
                                    nullptr, 0, nullptr));

    // The builder's view: the placed entity's spheres; releases go to the service.
    SetNavRep(*crate, {{Vector3(0, 0, 0), 1.0f}});
    Matrix44 placed;
    placed.Translation(0.0f, 0.0f, 7.0f);
    crate->SetWorldMatrix(placed, false);
    // The registrar gets the address of this pointer and reads it at each call, so a service can
    // be put in place after the registrar was made.
    INavigationShapeService* slot = nullptr;
    IEntityResolver* resolver = nullptr;
    NavigationRegistrar registrar(&slot, &resolver);
    // The slot is still null, so this call must do nothing. The single sphere found at the end
    // comes from the second call.
    registrar.RegisterEntity(*crate, true, 0);
    slot = &shapes;
    registrar.RegisterEntity(*crate, true, 0);
    registrar.ReleaseRepresentation(EntityHandle(), EntityHandle(crate.Get(), nullptr));
    ASSERT_EQ(shapes.spheres.size(), 1u);
    // The entry lies at the origin, so 7 shows that the registrar used the entity's own world
    // matrix.
    EXPECT_FLOAT_EQ(shapes.spheres[0].position.z, 7.0f);
    EXPECT_EQ(shapes.removed, (std::vector<uintptr_t>{22u}));
}

// Collects property errors for as long as it lives and then puts the previous sink back. Nested
// instances therefore have to end in reverse order, as locals do, and copying is ruled out because
// a copy would restore the sink a second time.
class NavRepReports final : public IPropertyErrorSink {
public:
    NavRepReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~NavRepReports() override { SetPropertyErrorSink(m_previous); }
    NavRepReports(const NavRepReports&) = delete;
    NavRepReports& operator=(const NavRepReports&) = delete;
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    // Declared before m_previous, whose initializer installs the sink, so the list already exists
    // when the first report can arrive.
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

TEST(RegisterNavigationTest, SpheresOutsideTheWorldOrOfNoSizeAreLeftOutWithAReport) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both limits include their end: a radius of 1000 and a centre at 500 are kept. NaN needs its
    // own cases because it compares false with every bound, so a test for too small or too large
    // would let it through.
    const struct {
        const char* name;
        Vector3 position;
        float radius;
        bool kept;
    } cases[] = {
        {"radius nan", Vector3(0, 0, 0), nan, false},
        {"radius inf", Vector3(0, 0, 0), inf, false},
        {"radius below 0", Vector3(0, 0, 0), -0.5f, false},
        {"radius 30,000", Vector3(0, 0, 0), 30000.0f, false},
        {"radius of the world's width", Vector3(0, 0, 0), 1000.0f, true},
        {"radius 0", Vector3(0, 0, 0), 0.0f, true},
        {"centre on the world's edge", Vector3(-500, 500, 0), 1.0f, true},
        {"centre beyond it", Vector3(0, 0, 500.5f), 1.0f, false},
        {"centre nan", Vector3(nan, 0, 0), 1.0f, false},
        {"placed beyond the world", Vector3(495, 0, 0), 1.0f, false},
    };
    // The position is judged after placing: 495 is within 500 in the data, but the shift of 10
    // puts it at 505 and the entry is left out.
    Matrix44 placed;
    placed.Translation(10.0f, 0.0f, 0.0f);
    for (const auto& c : cases) {
        // Plain and culling spheres go to different lists of the service, so each case runs for
        // both to show that the same limits hold.
        for (const bool culling : {false, true}) {
            auto rock = MakeAttachEntity("Rock", 23);
            SetNavRep(*rock, {{c.position, c.radius, culling}});
            NavRepReports reports;
            RecordingShapes shapes;
            RegisterNavigation(shapes, EntityHandle(rock.Get(), nullptr), placed, true, nullptr, 0,
                               nullptr);
            const size_t kept = culling ? shapes.culling.size() : shapes.spheres.size();
            EXPECT_EQ(kept, c.kept ? 1u : 0u) << c.name << culling;
            // An entry left out gives exactly one report, and one that is kept gives none.
            EXPECT_EQ(reports.texts.size(), c.kept ? 0u : 1u) << c.name << culling;
        }
    }
    auto rock = MakeAttachEntity("Rock", 23);
    // Checks the full text once, with a culling sphere and without a transform. The message names
    // the entity and gives the centre, the radius and the limits, so the faulty data can be found
    // from it.
    SetNavRep(*rock, {{Vector3(0, 0, 0), 30000.0f, true}});
    NavRepReports reports;
    RecordingShapes shapes;
    RegisterNavigation(shapes, EntityHandle(rock.Get(), nullptr), Matrix44(), false, nullptr, 0,
                       nullptr);
    ASSERT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(reports.texts[0],
              "NavRep of 'Rock': the sphere at (0, 0, 0) of radius 30000 lies outside the world "
              "or is larger than it (radius 0 to 1000, centre within 500 of the origin on each "
              "axis); it is left out.");
}

} // namespace
