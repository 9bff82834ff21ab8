/*
 * Drives NavRepService through its public calls: edits mark it dirty, Update rebuilds the graph
 * and posts two messages, and Deliver pumps the message manager so that a test can read what
 * arrived. Small fakes for the zone, the ray casts, the physics model and the feeler probe let a
 * test decide what the service sees. The last test reads entity descriptions from XML through the
 * property loaders, registers their spheres with the service, and checks cutting and path finding
 * on the graph that results.
 */
#include "NavTestSupport.h"

#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/ListenerList.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsComponent.h"
#include "physics/RayQuery.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavZone.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/rules/RuleDescription.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Hears the navigation messages in the order they are delivered.
class NavMessageLog final : public KRUListener {
public:
    // Subscribes on construction, so the manager must already exist and the log must be built
    // before the first delivery it is to hear.
    explicit NavMessageLog(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::RebuildRoutes, this);
        manager->Subscribe(MsgType::NavRepChanged, this);
    }
    void OnMessage(KRMessage* message) override { types.push_back(message->GetTypeId()); }
    std::vector<int32_t> types;
};

// Ray casts that hit flat ground at a set height, recorded.
class GroundRays final : public RayCastService {
public:
    // The base class gets no services, which is enough because the cast below is overridden and
    // uses none of them.
    GroundRays() : RayCastService(nullptr, nullptr, nullptr) {}
    bool CastClosestRecord(int32_t layer, const Vector3& from, const Vector3& to,
                           RayHitRecord& out) override {
        // Recorded before the hit check, so that a miss leaves its layer and end points to inspect
        // too.
        layers.push_back(layer);
        lastFrom = from;
        lastTo = to;
        if (!hit) {
            return false;
        }
        // Puts the hit on the vertical line through the start and does not check that the height
        // lies between the two ends. On a miss the record is left as it was.
        out.position = {from.x, groundHeight, from.z};
        return true;
    }
    bool hit = true;
    float groundHeight = 0.0f;
    std::vector<int32_t> layers;
    Vector3 lastFrom;
    Vector3 lastTo;
};

// Has no properties and no water. The ray service starts out null, which lets a test tell having
// no zone from having a zone that cannot cast.
class PlainZone final : public INavZone {
public:
    IKRPropertyContainer* GetPropertyMap() override { return nullptr; }
    bool IsPointInWater(const Vector3&) override { return false; }
    RayCastService* GetRayCastService() override { return rays; }
    RayCastService* rays = nullptr;
};

// A physics model of boxes, the first of them climbable when asked.
class ClimbableModel final : public IPhysicsData, public IPhysicsBodyContainer {
public:
    explicit ClimbableModel(float climbingRadius) {
        for (int32_t i = 0; i < 2; ++i) {
            amv::physics::BodyDesc desc;
            desc.shape = amv::physics::Shape::MakeBox({0.5f, 0.5f, 0.5f});
            desc.motion = amv::physics::MotionType::Fixed;
            m_bodies.push_back(amv::physics::Body::Create(desc));
        }
        // Only the body at index 1 carries the radius, so the service has to look past the first
        // body to find it. With a radius of 0 the model counts as having nothing to climb.
        m_bodies[1]->SetPropertyFloat(BodyKey::kClimbRadius, climbingRadius);
    }
    // The model is its own body container. The cast is needed because the interface asks a const
    // method for a non-const pointer.
    IPhysicsBodyContainer* GetBodyContainer() const override {
        return const_cast<ClimbableModel*>(this);
    }
    const void* GetDataArea() const override { return this; }
    uint32_t GetDataValue() const override { return 0; }
    int32_t GetBodyCount() const override { return static_cast<int32_t>(m_bodies.size()); }
    // The pointer is borrowed: it is the model's own list that keeps the body alive.
    PhysicsBody* GetBody(int32_t index) const override {
        return m_bodies[static_cast<size_t>(index)].Get();
    }
    int32_t GetTagCount() const override { return 0; }
    PhysicsModelTag GetTag(int32_t) const override { return PhysicsModelTag{}; }
    float GetTotalVolume() const override { return 0.0f; }
    bool GetNodeTransform(const StringToken&, Matrix44&) const override { return false; }
    void SetPoseSource(IPhysicsPoseSource*) override {}

private:
    std::vector<amv::physics::PhysRef<amv::physics::Body>> m_bodies;
};

// Members are destroyed in reverse order, so the log and the service go before the registry and
// the message manager they were given.
class NavRepServiceTest : public ::testing::Test {
protected:
    NavRepServiceTest() : service(&messages), log(&messages) {
        service.SetEntityRegistry(&registry);
        // The service takes ownership of the probe. The raw pointer is kept to read the rebuild
        // count and to script the probe, and it is good only while the service holds the object.
        auto scripted = std::make_unique<ScriptedFeelerProbe>();
        probe = scripted.get();
        service.SetFeelerProbe(std::move(scripted));
    }

    // Delivers what the service posted.
    std::vector<int32_t> Deliver() {
        // Earlier messages are forgotten first, so the result holds just what this call delivered,
        // in order.
        log.types.clear();
        messages.Update();
        return log.types;
    }

    KRMessageManager messages;
    NavTestRegistry registry;
    NavRepService service;
    NavMessageLog log;
    ScriptedFeelerProbe* probe = nullptr;
};

// Reads an entity description's navigation spheres into the service, as the entity builder's
// navigation registration does: positions are placed at the entity's position.
void RegisterNavRep(NavRepService& service, const IKRPropertyContainer& description,
                    const EntityHandle& entity, const Vector3& at) {
    KRIntrusivePointer<IKRPropertyContainer> rep =
        rule_description::ReadMap(description, StringToken("NavRep"));
    // A failed ASSERT returns from this helper only; the calling test carries on with whatever was
    // registered up to then.
    ASSERT_NE(rep, nullptr);
    KRIntrusivePointer<KRPropertyVector> spheres =
        rule_description::ReadVector(*rep, StringToken("NavigationSpheres"));
    ASSERT_NE(spheres, nullptr);
    for (int32_t i = 0; i < spheres->Count(); ++i) {
        const IKRPropertyContainer* entry = rule_description::HeldMap(spheres->HolderAt(i));
        ASSERT_NE(entry, nullptr);
        const Vector3* position =
            KRPropertyMap::FindValue<Vector3>(*entry, StringToken("Position"));
        ASSERT_NE(position, nullptr);
        const float radius = rule_description::ReadFloat(*entry, StringToken("Radius"), -1.0f);
        const Vector3 centre = *position + at;
        if (rule_description::ReadBool(*entry, StringToken("CullingShape"), false)) {
            // The entity is passed for both handles, so its cutters spare its own spheres and cut
            // those of other entities.
            service.AddCullingSphere(entity, entity, centre, radius, 0);
            continue;
        }
        NavSphereDesc desc = NodeAt(centre, radius, entity);
        desc.source = entity;
        // A sphere without a size gets class 2, the class at which a cut splits a node and does
        // not lower its class first.
        desc.sizeClass = rule_description::ReadInt(*entry, StringToken("AnimalSize"), 2);
        service.AddNavSphere(desc);
    }
}

// Loads property maps from XML files in the fixture directory. The registration is given pointers
// to the registry and the factory, so it is declared after them and destroyed first.
class FixtureMaps {
public:
    FixtureMaps() : registry(nullptr, nullptr) {
        CoreLoaderServices services;
        services.registry = &registry;
        services.mapFactory = &factory;
        registration = std::make_unique<CoreLoaderRegistration>(services);
    }
    KRIntrusivePointer<IKRPropertyContainer> Load(const char* name) {
        std::ifstream file(std::string(AMV_TEST_FIXTURES) + "/" + name);
        std::stringstream text;
        text << file.rdbuf();
        KRUXMLDocument document;
        document.Parse(text.str().c_str());
        KRUXMLElement* root = document.FirstElement();
        // A document without a root element gives a null map, which the calling test has to check
        // for.
        if (root == nullptr) {
            return KRIntrusivePointer<IKRPropertyContainer>();
        }
        return registration->GetMapLoader()->LoadNewMap(*root, nullptr);
    }

private:
    PropertyLoaderRegistry registry;
    PropertyMapFactory factory;
    std::unique_ptr<CoreLoaderRegistration> registration;
};

} // namespace

TEST_F(NavRepServiceTest, EditsOnlyMarkDirtyAndUpdateRebuildsOnceAndAnnounces) {
    // A new service starts out dirty, so the first Update builds and announces a graph even though
    // it is empty.
    EXPECT_TRUE(service.IsDirty());
    service.Update();
    EXPECT_FALSE(service.IsDirty());
    EXPECT_EQ(probe->rebuilds, 1);
    EXPECT_EQ(Deliver(), (std::vector<int32_t>{MsgType::RebuildRoutes, MsgType::NavRepChanged}));
    // Nothing was edited since the last Update, so this one neither rebuilds nor posts.
    service.Update();
    EXPECT_TRUE(Deliver().empty());
    EXPECT_EQ(probe->rebuilds, 1);

    const EntityHandle rock = registry.Spawn(7);
    // The edits run in this order on one service, so the cutter added for the rock gives
    // RemoveEntity something to remove and the sphere gives Clear something to clear.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"AddNavSphere",
         [&] {
             service.AddNavSphere(NodeAt({0, 0, 0}, 1.0f));
         }},
        {"AddCullingSphere",
         [&] {
             service.AddCullingSphere(rock, rock, {0, 0, 0}, 0.2f, 0);
         }},
        {"RemoveEntity", [&] { service.RemoveEntity(rock); }},
        {"Clear", [&] { service.Clear(); }},
    };
    for (const auto& [name, edit] : edits) {
        edit();
        EXPECT_TRUE(service.IsDirty()) << name;
        // Delivering before Update shows that the edit itself posts nothing; the two messages
        // counted below come from the Update.
        EXPECT_TRUE(Deliver().empty()) << name;
        service.Update();
        EXPECT_EQ(Deliver().size(), 2u) << name;
    }
}

TEST_F(NavRepServiceTest, DebugDrawingIsHeardAndDoesNothing) {
    // The one live listener is the service, since the log does not subscribe to this message type.
    const ListenerList* list = messages.FindList(MsgType::DrawNavRepAll);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetLiveCount(), 1);
    KRIntrusivePointer<KRMessage> draw(new KRMessage(MsgType::DrawNavRepAll));
    EXPECT_TRUE(messages.Send(draw.Get()));
    // Still dirty from construction: a request to draw does not make the service rebuild.
    EXPECT_TRUE(service.IsDirty());
}

TEST_F(NavRepServiceTest, GroundNodeSizeIsTheDiameterOfTheNodeStoodOn) {
    // At x = 1 the animal is within the node's radius of 1.5, and the ground at 0 lies below the
    // node's top at 2, so the node counts as stood on and the size is 2 * 1.5 = 3.
    const EntityHandle animal = registry.Spawn(9, {1, 3, 0});
    service.AddNavSphere(NodeAt({0, 0.5f, 0}, 1.5f));
    service.Update();
    float size = 0.0f;
    // No zone yet: nothing to cast with.
    EXPECT_FALSE(service.GetGroundNodeSize(animal, size));

    GroundRays rays;
    PlainZone zone;
    service.SetZone(&zone);
    EXPECT_FALSE(service.GetGroundNodeSize(animal, size));
    zone.rays = &rays;
    ASSERT_TRUE(service.GetGroundNodeSize(animal, size));
    EXPECT_FLOAT_EQ(size, 3.0f);
    EXPECT_EQ(rays.layers.back(), NavRepService::kGroundLayer);
    EXPECT_EQ(rays.lastFrom, (Vector3{1, 3, 0}));
    // The ray runs 1000 straight down from the animal's position: 3 - 1000 = -997.
    EXPECT_EQ(rays.lastTo, (Vector3{1, -997, 0}));

    rays.groundHeight = 2.5f; // above the node's top
    EXPECT_FALSE(service.GetGroundNodeSize(animal, size));
    rays.hit = false;
    EXPECT_FALSE(service.GetGroundNodeSize(animal, size));
    EXPECT_FALSE(service.GetGroundNodeSize(EntityHandle(), size));
    // The zone and the rays are locals and die before the fixture's service, so the service has to
    // let go of them here.
    service.SetZone(nullptr);
    EXPECT_EQ(service.GetZone(), nullptr);
}

TEST_F(NavRepServiceTest, ClearedGraphIsNotTouchedByTheRoutesOfTheOldOne) {
    NavSphereDesc from = NodeAt({0, 0, 0}, 1.0f);
    from.teleportId = 1;
    from.destinations = {2};
    NavSphereDesc to = NodeAt({20, 0, 0}, 1.0f);
    to.teleportId = 2;
    service.AddNavSphere(from);
    service.AddNavSphere(to);
    service.Update();
    // The route is handed the address of this value, so it is declared first and outlives the
    // route.
    const float scale = 1.0f;
    auto route = std::make_unique<NavRoute>(nullptr, &scale, false, false);
    int32_t status = -1;
    ASSERT_TRUE(
        service.FindPath({0, 0, 0}, {20, 0, 0}, *route, status, 0, 0.0f, 2, {1, 0, 0}, true));
    ASSERT_EQ(route->GetSegments().size(), 1u);
    // Finding the path already takes the link, so the route holds something that it would later
    // give back.
    EXPECT_FALSE(service.GetQuery()->GetGraph().GetActiveLinks()[0]->free);
    route->Update({0, 0, 0}, 1.0f, {1, 0, 0}, 0);

    // Destroys the nodes and the link that the route was built on. The new graph has two nodes
    // again, so a route that went by old indices would hit one of them.
    service.Clear();
    service.AddNavSphere(NodeAt({0, 0, 0}, 1.0f));
    service.AddNavSphere(NodeAt({1.5f, 0, 0}, 1.0f));
    service.Update();
    for (const auto& node : service.GetNodes()) {
        // Marks every new node as taken, so that a release by the old route would show as a
        // cleared flag.
        node->reserved = true;
    }
    // The old route lets go of nodes and links that no longer exist: nothing is written.
    route->SetStatus(NavRoute::kArrived);
    // Arriving and being destroyed are both occasions for a route to give back what it holds, so
    // both happen before the flags are checked.
    route.reset();
    for (const auto& node : service.GetNodes()) {
        EXPECT_TRUE(node->reserved);
    }
}

// Two touching ground nodes: a point they hold stays, any other is pulled over the nearest one,
// margin inside its edge and at its own height.
TEST_F(NavRepServiceTest, PointsOutsideTheAreaArePulledInsideTheNearestNode) {
    Vector3 out;
    EXPECT_FALSE(service.KeepWithinArea({30, 0, 0}, 1.0f, out)); // no graph yet
    // Even when the call fails, the point is passed through unchanged.
    EXPECT_EQ(out, (Vector3{30, 0, 0}));
    service.AddNavSphere(NodeAt({0, 0.5f, 0}, 6.0f));
    service.AddNavSphere(NodeAt({8, 0.5f, 0}, 6.0f));
    service.Update();
    struct Case {
        Vector3 point;
        float margin;
        Vector3 expected;
    };
    // A point that has to move ends at radius minus margin from the centre: 6 - 1 = 5 gives x =
    // -5, and 8 + (6 - 2) = 12 beyond the second node. A margin of 9 would give 6 - 9 = -3, which
    // is held at 0. The point at x = 13.9 stays although it is about 0.1 from the edge, because
    // the margin counts only for points that are pulled in.
    const Case cases[] = {
        {{2, 0, 3}, 1.0f, {2, 0, 3}},               // inside
        {{13.9f, 0.2f, 0}, 1.0f, {13.9f, 0.2f, 0}}, // inside the second node, near its edge
        {{-20, 0.2f, 0}, 1.0f, {-5, 0.2f, 0}},      // beyond the first node
        {{30, -2, 0}, 2.0f, {12, -2, 0}},           // beyond the second, below the ground
        {{0, 0, -10}, 1.0f, {0, 0, -5}},            // beside the first
        {{-20, 0, 0}, 9.0f, {0, 0, 0}},             // a margin wider than the node: its centre
        {{2, 9, 0}, 1.0f, {2, 9, 0}},               // high over the first: only its height is out
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(service.KeepWithinArea(c.point, c.margin, out));
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f) << c.point.x << " " << c.point.z;
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-4f) << c.point.x << " " << c.point.z;
    }
    // A node an obstacle cuts still holds its ground; a disabled one holds nothing.
    service.GetNodes()[1]->cut = true;
    ASSERT_TRUE(service.KeepWithinArea({12, 0, 0}, 1.0f, out));
    EXPECT_NEAR(out.x, 12.0f, 1e-4f);
    // Changed directly on the node with no Update in between, so the answer below comes from the
    // nodes' current state.
    service.GetNodes()[1]->SetEnabled(false);
    ASSERT_TRUE(service.KeepWithinArea({12, 0, 0}, 1.0f, out));
    // Only the first node is left to pull towards, which puts the point at 6 - 1 = 5.
    EXPECT_NEAR(out.x, 5.0f, 1e-4f);
}

TEST_F(NavRepServiceTest, ShutDownServiceAnswersNothing) {
    service.AddNavSphere(NodeAt({0, 0, 0}, 1.0f));
    // From here on the service has no query and no graph, and each call below has to cope with
    // that: searches fail, lists are empty, AddNavSphere returns null and Update posts nothing.
    service.Shutdown();
    EXPECT_EQ(service.GetQuery(), nullptr);
    EXPECT_TRUE(service.GetNodes().empty());
    EXPECT_TRUE(service.GetCullingSpheres().empty());
    EXPECT_EQ(service.AddNavSphere(NodeAt({0, 0, 0}, 1.0f)), nullptr);
    service.Update();
    EXPECT_TRUE(Deliver().empty());
    const float scale = 1.0f;
    NavRoute route(nullptr, &scale, false, false);
    int32_t status = -1;
    EXPECT_FALSE(
        service.FindPath({0, 0, 0}, {1, 0, 0}, route, status, 0, 0.0f, 2, {1, 0, 0}, true));
    EXPECT_FALSE(service.IsAreaCovered({0, 0, 0}, 1.0f, 0, 0.5f));
    Vector3 centre;
    NavSphere* node = nullptr;
    EXPECT_FALSE(service.FindNearestNode({0, 0, 0}, 0, centre, node));
}

TEST_F(NavRepServiceTest, ClimbableBodiesAnchorTheClimbNodesAroundThem) {
    NavSphereDesc near = NodeAt({2, 0, 0}, 1.0f);
    near.climbSetId = 1;
    NavSphereDesc far = NodeAt({9, 0, 0}, 1.0f);
    far.climbSetId = 2;
    NavSphere* nearNode = service.AddNavSphere(near);
    NavSphere* farNode = service.AddNavSphere(far);
    struct Case {
        float radius;
        float anchored;
    };
    // The radius of 0 comes first, because an anchor taken by the near node would still be there
    // and spoil that check. With 0.75 the node 2 away from the tree takes the anchor, while the
    // one 9 away is out of reach.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.75f, 0.75f}}) {
        const EntityHandle tree = registry.Spawn(c.radius > 0.0f ? 51 : 50, {0, 0, 0});
        KRIntrusivePointer<ClimbableModel> model(new ClimbableModel(c.radius));
        KRIntrusivePointer<PhysicsComponent> component(new PhysicsComponent());
        ASSERT_TRUE(component->CreateObjects(&messages, model.Get(), tree,
                                             ControllerKind::kNoController, nullptr, nullptr,
                                             nullptr));
        // The service is given only the entity, so the component has to be in its property map
        // before RegisterClimbable looks for bodies.
        tree.Get()->GetPropertyMap()->Set(kKeyPhysicsComponent,
                                          PhysicsComponentValue::MakeHandle(component.Get()));
        service.RegisterClimbable(tree);
        EXPECT_FLOAT_EQ(nearNode->climbAnchor.climbingRadius, c.anchored) << c.radius;
        EXPECT_FLOAT_EQ(farNode->climbAnchor.climbingRadius, 0.0f) << c.radius;
    }
    // An entity without physics anchors nothing.
    service.RegisterClimbable(registry.Spawn(52));
}

TEST_F(NavRepServiceTest, SampleTerrainAndPropFormTheGraphAtLoad) {
    FixtureMaps maps;
    KRIntrusivePointer<IKRPropertyContainer> terrain = maps.Load("TerrainNavRep.xml");
    KRIntrusivePointer<IKRPropertyContainer> prop = maps.Load("PropNavRep.xml");
    ASSERT_NE(terrain, nullptr);
    ASSERT_NE(prop, nullptr);
    const EntityHandle ground = registry.Spawn(100);
    // This spot is on the straight line from (-10, -10) to (10, 10), the trip asked for at the
    // end, so the route has to find a way round.
    const Vector3 rockAt{2.5f, 0, 2.5f};
    const EntityHandle rock = registry.Spawn(101, rockAt);
    // The terrain's spheres are placed at the origin, while those of the prop move with the rock.
    RegisterNavRep(service, *terrain, ground, {});
    RegisterNavRep(service, *prop, rock, rockAt);
    service.Update();
    EXPECT_EQ(Deliver(), (std::vector<int32_t>{MsgType::RebuildRoutes, MsgType::NavRepChanged}));

    // The world position of the rock's cutter, 0.4 above the point where the rock stands.
    const Vector3 cutter{2.5f, 0.4f, 2.5f};
    int32_t whole = 0;
    int32_t cut = 0;
    int32_t children = 0;
    for (const auto& node : service.GetNodes()) {
        if (!node->enabled) {
            continue;
        }
        // A sphere from the descriptions is cut exactly when its centre is less than 7 from the
        // cutter, and a generated child is not cut at all.
        EXPECT_EQ(node->cut, !node->generated && Vector3Distance(node->centre, cutter) < 7.0f);
        if (node->generated) {
            // A child of radius 2.1, for example, has a half radius of 2.1 / 1.05 = 2 and must be
            // at least 2 + 1 = 3 from the cutter. The small allowance covers rounding.
            ++children;
            // Free at its half radius; grown by 5% so that neighbouring children overlap.
            EXPECT_GE(Vector3Distance(node->centre, cutter), node->radius / 1.05f + 1.0f - 1e-4f);
            EXPECT_FALSE(node->edges.empty());
        } else if (node->cut) {
            // The three spheres the prop reaches are split round it.
            ++cut;
            EXPECT_TRUE(node->edges.empty());
            EXPECT_GE(node->children.size(), 3u);
        } else {
            ++whole;
            EXPECT_FALSE(node->edges.empty());
        }
    }
    // Together with the three cut ones these make nine enabled spheres that came from the
    // descriptions.
    EXPECT_EQ(whole, 6);
    EXPECT_EQ(cut, 3);
    EXPECT_GE(children, 12);

    // Across the terrain, round the prop.
    const float scale = 1.0f;
    NavRoute route(nullptr, &scale, false, false);
    int32_t status = -1;
    ASSERT_TRUE(service.FindPath({-10, 0.5f, -10}, {10, 0.5f, 10}, route, status, 0, 0.0f, 2,
                                 {1, 0, 0}, true));
    EXPECT_EQ(status, 1);
    for (const RouteWaypoint* waypoint : route.GetWaypoints()) {
        // A cut node has no edges, so a route over one would lead through the prop. The children
        // made round it are allowed.
        EXPECT_TRUE(waypoint->node->generated || !waypoint->node->cut);
    }
}
