/*
 * Checks small rendering helpers: result texts, a callback list, a four-float setter and the
 * drawing of debug shape records. For the shapes, RecordingDrawer stands in for the real drawer
 * and turns each call into a line of text, which is compared with the expected sequence. It also
 * holds a world matrix, so the test can see which transform was in force during a call and whether
 * it was put back afterwards.
 */
#include "render/util/RenderHelpers.h"
#include "render/util/DebugShapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RALResultText, ByTheLowSixteenBits) {
    EXPECT_STREQ(RALResultText(0x20000), "<OK> No error.");
    EXPECT_STREQ(RALResultText(0x28000), "<FAIL> Failed.");
    EXPECT_STREQ(RALResultText(0x28001), "<NO_DX> Couldn't create the IDirect3D9 object.");
    EXPECT_STREQ(RALResultText(0x28002), "<NO_DEVICE> Couldn't create the Direct3D device.");
    // A code without a text of its own gets the fallback string, not null.
    EXPECT_STREQ(RALResultText(0x28005), "<?> !!!- Unknown result value -!!!");
}

TEST(CallbackList, InvokesInOrder) {
    struct Recorder final : RenderCallback {
        Recorder(std::string& out, char id) : log(out), name(id) {}
        void Invoke() override { log.push_back(name); }
        std::string& log;
        char name;
    };
    std::string log;
    // The recorders live on the stack and share one log, so the list must not delete them. The
    // order of Add decides the order of the calls, not the names.
    Recorder a(log, 'a');
    Recorder b(log, 'b');
    CallbackList list;
    list.Add(&b);
    list.Add(&a);
    list.Invoke();
    EXPECT_EQ(log, "ba");

    float four[4] = {};
    SetFourFloats(four, 1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(four[3], 4.0f);
}

class RecordingDrawer final : public IDebugShapeDrawer {
public:
    void Line(const Vector3& s, const Vector3& e, const float*, uint32_t) override {
        calls.push_back("line " + Text(s) + " " + Text(e));
    }
    void SolidBox(const Vector3& c, const Vector3& e, const float*, uint32_t) override {
        // Adds the translation in force at the moment of the call, since the matrix has changed
        // back by the time the test looks.
        calls.push_back("solid " + Text(c) + " " + Text(e) + " world " + Text(Translation()));
    }
    void BoxOutline(const Vector3& c, const Vector3& e, const float*, uint32_t) override {
        calls.push_back("outline " + Text(c) + " " + Text(e));
    }
    void Sphere(const Vector3& c, float r, bool wire, const float*, uint32_t segments,
                uint32_t) override {
        calls.push_back("sphere " + Text(c) + " " + std::to_string(int(r)) + " " +
                        std::to_string(wire) + " " + std::to_string(segments));
    }
    void Cylinder(const Vector3&, const Vector3&, float, const float*, uint32_t,
                  uint32_t) override {
        calls.push_back("cylinder");
    }
    void PointList(const std::vector<Vector3>& p, bool, const float*, uint32_t) override {
        calls.push_back("points " + std::to_string(p.size()));
    }
    void TwoRadiusShape(const Vector3&, float, const Vector3&, float, const float*,
                        uint32_t) override {
        calls.push_back("two");
    }
    void TwoRadiusShapeAlt(const Vector3&, float, const Vector3&, float, const float*,
                           uint32_t) override {
        calls.push_back("two-alt");
    }
    const Matrix44& CurrentWorld() const override { return world; }
    void SetWorld(const Matrix44& w) override { world = w; }

    // Cuts the coordinates to whole numbers, so the test uses whole values to keep the texts
    // exact.
    static std::string Text(const Vector3& v) {
        return std::to_string(int(v.x)) + "," + std::to_string(int(v.y)) + "," +
               std::to_string(int(v.z));
    }
    // Transforming the origin leaves just the matrix's translation.
    Vector3 Translation() const {
        Vector3 t;
        world.TransformPoint(t, Vector3());
        return t;
    }

    Matrix44 world;
    std::vector<std::string> calls;
};

TEST(DebugShapes, HandsEachRecordToTheDrawer) {
    RecordingDrawer drawer;
    DebugLineRecord line;
    line.start = Vector3(1, 1, 1);
    // A line record stores an offset, not an end point: 1,1,1 plus 0,2,0 ends at 1,3,1.
    line.vector = Vector3(0, 2, 0);
    DrawDebugRecord(drawer, &line);

    DebugBoxRecord box;
    // The drawer receives full sizes, so these half extents arrive as 2,4,6.
    box.halfExtents = Vector3(1, 2, 3);
    box.transform.Translation(5, 0, 0);
    // The box's transform is combined with the world already set: 5 along x and 7 along y give
    // 5,7,0. The old world has to return afterwards, or later shapes would be shifted too.
    drawer.world.Translation(0, 7, 0);
    DrawDebugRecord(drawer, &box);
    box.outline = true;
    DrawDebugRecord(drawer, &box);

    DebugSphereRecord sphere;
    sphere.position = Vector3(0, 0, 4);
    sphere.radius = 2;
    sphere.wire = true;
    DrawDebugRecord(drawer, &sphere);
    DebugTwoRadiusRecord two;
    DrawDebugRecord(drawer, &two);
    two.style = true;
    DrawDebugRecord(drawer, &two);
    // A null record draws nothing and adds no line to the log. The cast gives the null pointer a
    // record type, which a bare nullptr lacks.
    DrawDebugRecord(drawer, static_cast<const DebugCylinderRecord*>(nullptr));

    const std::vector<std::string> expected = {
        "line 1,1,1 1,3,1",
        "solid 0,0,0 2,4,6 world 5,7,0",
        "outline 0,0,0 2,4,6",
        "sphere 0,0,4 2 1 15",
        "two",
        "two-alt",
    };
    EXPECT_EQ(drawer.calls, expected);
    EXPECT_EQ(RecordingDrawer::Text(drawer.Translation()), "0,7,0"); // world restored
}

} // namespace
