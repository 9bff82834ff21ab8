/*
 * Checks how a name, a cache flag and a type number become a loaded object, and how the resource
 * system reacts to messages and to a load queue. The request tests each build a SystemWorld, write
 * files or a package into its temporary folder, request a name and inspect what the handle holds.
 * The archetype tests take that path further, as loading one map makes the system fetch the maps
 * it names. The last two tests make plain ResourceSystem objects and drive their state directly.
 */
#include "SystemTestSupport.h"

#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "resources/system/IResourcePlugins.h"
#include "resources/system/RawDataResource.h"
#include "resources/system/ResourceRequests.h"

namespace {

using namespace amv_test;

// The type number passed for property maps. The tests below pass 0 for raw data and 11 for a
// model.
constexpr int32_t kPMap = 21;

// The handle is local, so the map is returned in a counted pointer that keeps it alive once the
// handle is gone. A failed request comes back as an empty pointer, which the tests check as false.
KRIntrusivePointer<IKRPropertyContainer> RequestMap(SystemWorld& world, const std::string& name,
                                                    bool cache = true) {
    ResourceHandle handle;
    RequestResourceRef(world.Database(), handle, Name(name), cache, kPMap);
    return KRIntrusivePointer<IKRPropertyContainer>(handle.AsPropertyContainer());
}

TEST(ResourceRequests, StoryConfigComesFromTheSkuLayoutOfLooseFiles) {
    SystemWorld world;
    // The SKU folder stands twice in the path, below data and again right before the file name. So
    // the name Config/Story/StoryManagerConfig.xml is found at
    // US/Config/Story/US/StoryManagerConfig.xml. The world's SKU is "us" in lower case, so the
    // folders are also matched without regard to case.
    world.folder.Write("data/US/Config/Story/US/StoryManagerConfig.xml", IntMapXml("Stories", 3));
    ResourceHandle handle;
    RequestResourceRef(world.Database(), handle, Name("Config/Story/StoryManagerConfig.xml"), true,
                       kPMap);
    ASSERT_TRUE(handle);
    // The system's own request answers the same cached object.
    ResourceHandle again;
    // The lower-case spelling has to reach the entry cached under the mixed-case name, so the
    // cache must not tell names apart by case.
    world.system->Request(again, Name("config/story/storymanagerconfig.xml"), true, kPMap);
    EXPECT_EQ(again, handle);
    ASSERT_NE(handle.AsPropertyContainer(), nullptr);
    ASSERT_NE(IntAt(*handle.AsPropertyContainer(), "Stories"), nullptr);
    EXPECT_EQ(*IntAt(*handle.AsPropertyContainer(), "Stories"), 3);
    // The plain name is no SKU variant: without the SKU folders nothing is found.
    world.folder.Write("data/Config/Other.xml", IntMapXml("Stories", 4));
    EXPECT_FALSE(RequestMap(world, "Config/Other.xml"));
}

TEST(ResourceRequests, StoryConfigComesFromAMountedPackageBeforeLooseFiles) {
    SystemWorld world;
    world.folder.Write("data/US/Config/Story/US/StoryManagerConfig.xml", IntMapXml("Stories", 3));
    // The package entry carries the plain name, without SKU folders. Both sources hold the key
    // with different values, 3 loose and 7 packed, so reading 7 proves which one answered.
    world.MountPackage("Story.pkg",
                       {{"Config/Story/StoryManagerConfig.xml", IntMapXml("Stories", 7)}});
    const KRIntrusivePointer<IKRPropertyContainer> map =
        RequestMap(world, "Config/Story/StoryManagerConfig.xml");
    ASSERT_TRUE(map);
    EXPECT_EQ(*IntAt(*map, "Stories"), 7);
}

// Two cached requests must give one object, even when the names differ in case. A request with the
// cache flag off must give a separate object with equal contents, although a cached one exists.
TEST(ResourceRequests, CacheFlagSharesOrCopiesAndFailuresNullTheHandle) {
    SystemWorld world;
    world.folder.Write("data/US/Config/US/Zoo.xml", IntMapXml("Gates", 2));
    const KRIntrusivePointer<IKRPropertyContainer> first = RequestMap(world, "Config/Zoo.xml");
    const KRIntrusivePointer<IKRPropertyContainer> again = RequestMap(world, "CONFIG/zoo.XML");
    const KRIntrusivePointer<IKRPropertyContainer> copy =
        RequestMap(world, "Config/Zoo.xml", false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), again.Get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), first.Get());
    EXPECT_EQ(*IntAt(*copy, "Gates"), 2);

    // The handle starts out filled, so the first failing request has to clear it and cannot pass
    // by leaving it untouched.
    ResourceHandle handle(first.Get());
    // Three ways to fail: a file that does not exist, a name that climbs out of the data folder,
    // and an empty name.
    for (const char* name : {"Config/Missing.xml", "../Config/Zoo.xml", ""}) {
        RequestResourceRef(world.Database(), handle, Name(name), true, kPMap);
        EXPECT_FALSE(handle) << name;
    }
    // "model" has no loader, whatever files exist.
    world.folder.Write("data/US/US/thing.hkx", "x");
    // Filled again because the loop left the handle null; otherwise the check below would hold
    // even if the request did nothing.
    handle = ResourceHandle(first.Get());
    RequestResourceRef(world.Database(), handle, Name("thing.hkx"), true, 11);
    EXPECT_FALSE(handle);
}

// Lion exists only as .dsc, so finding it shows the second extension is tried. Zebra exists as
// both, with 4 in the .pmp and 5 in the .dsc, so reading 4 shows that .pmp wins.
TEST(ResourceRequests, PropertyMapsWithoutExtensionTryPmpThenDscAndLoadAlike) {
    SystemWorld world;
    world.folder.Write("data/US/Animals/US/Lion.dsc", IntMapXml("Legs", 4));
    world.folder.Write("data/US/Animals/US/Zebra.pmp", IntMapXml("Legs", 4));
    world.folder.Write("data/US/Animals/US/Zebra.dsc", IntMapXml("Legs", 5));
    const KRIntrusivePointer<IKRPropertyContainer> lion = RequestMap(world, "Animals/Lion");
    const KRIntrusivePointer<IKRPropertyContainer> zebra = RequestMap(world, "Animals/Zebra");
    ASSERT_TRUE(lion);
    ASSERT_TRUE(zebra);
    EXPECT_EQ(*IntAt(*lion, "Legs"), 4);
    EXPECT_EQ(*IntAt(*zebra, "Legs"), 4);
}

TEST(ResourceLoaders, RawAndXmlResourcesReadTheWholeFile) {
    SystemWorld world;
    world.folder.Write("data/US/Blobs/US/empty.bin", "");
    // The explicit length keeps the zero byte and the b after it. Built from the literal alone,
    // the string would end after the a, and the file would hold one byte instead of three.
    world.folder.Write("data/US/Blobs/US/data.bin", std::string("a\0b", 3));
    world.folder.Write("data/US/Blobs/US/doc.xml", "<Root><Child/></Root>");
    world.folder.Write("data/US/Blobs/US/broken.xml", "<Root><Child></Root>");

    ResourceHandle handle;
    RequestResourceRef(world.Database(), handle, Name("Blobs/empty.bin"), true, 0);
    // An empty file is a successful load: the handle holds a resource with zero bytes read, which
    // differs from the null handle of a missing file.
    auto* empty = dynamic_cast<RawDataResource*>(handle.AsResource());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetBytesRead(), 0u);

    RequestResourceRef(world.Database(), handle, Name("Blobs/data.bin"), true, 0);
    auto* data = dynamic_cast<RawDataResource*>(handle.AsResource());
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetBytesRead(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->GetData()), 3),
              std::string("a\0b", 3));
    // Raw has no extensions of its own: the name must carry it.
    RequestResourceRef(world.Database(), handle, Name("Blobs/data"), true, 0);
    EXPECT_FALSE(handle);

    // Unlike raw data, an XML request adds its own extension, so "Blobs/doc" finds doc.xml.
    const KRIntrusivePointer<IXMLResource> doc = world.system->RequestXML(Name("Blobs/doc"), true);
    ASSERT_TRUE(doc);
    ASSERT_NE(doc->GetRootElement(), nullptr);
    EXPECT_STREQ(doc->GetRootElement()->Value(), "Root");
    // The Child element is never closed before Root ends, so parsing fails and the request answers
    // null, not a partial document.
    EXPECT_FALSE(world.system->RequestXML(Name("Blobs/broken.xml"), true));
}

TEST(ResourceLoaders, ArchetypesAreMapsOfTheSystemAndSelfReferenceEnds) {
    SystemWorld world;
    world.folder.Write("data/US/Arch/US/Cat.pmp", IntMapXml("Legs", 4));
    world.folder.Write("data/US/Arch/US/Lion.pmp",
                       "<Property type='propertymap'>"
                       "<Property name='Archetype' type='stringtoken' val='Arch/Cat'/>"
                       "<Property name='Mane' type='int' val='1'/></Property>");
    world.folder.Write("data/US/Arch/US/Loop.pmp",
                       "<Property type='propertymap'>"
                       "<Property name='Archetype' type='stringtoken' val='Arch/Loop'/>"
                       "<Property name='Mane' type='int' val='2'/></Property>");
    const KRIntrusivePointer<IKRPropertyContainer> lion = RequestMap(world, "Arch/Lion");
    ASSERT_TRUE(lion);
    // Legs is not in Lion.pmp. It is reached through the archetype Arch/Cat, while Mane comes from
    // the map itself.
    EXPECT_EQ(*IntAt(*lion, "Legs"), 4);
    EXPECT_EQ(*IntAt(*lion, "Mane"), 1);
    // Both forms of FindArchetype, from narrow text and from a token, must reach the same object,
    // whatever the case of the name.
    EXPECT_EQ(world.system->FindArchetype("Arch/Cat").Get(),
              world.system->FindArchetype(Name("arch/cat")).Get());

    // A map that is its own archetype loads once and finds no parent in itself.
    const KRIntrusivePointer<IKRPropertyContainer> loop = RequestMap(world, "Arch/Loop");
    ASSERT_TRUE(loop);
    EXPECT_EQ(*IntAt(*loop, "Mane"), 2);
    auto* layered = dynamic_cast<LayeredPropertyMap*>(loop.Get());
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->GetParentCount(), 0);
}

TEST(ResourceLoaders, ArchetypesAreEntityDescriptionsOfTheRegistry) {
    SystemWorld world;
    world.folder.Write("data/US/Arch/US/Cat.pmp", IntMapXml("Legs", 4));
    world.folder.Write("data/US/Arch/US/Striped.pmp", IntMapXml("Stripes", 1));
    // Parents are taken in order, the single Archetype first and then the list. Arch/Missing is
    // skipped without leaving a gap, so the result is Cat at 0, Striped at 1 and Held at 2.
    const std::string tigerXml = "<Property type='propertymap'>"
                                 "<Property name='Archetype' type='stringtoken' val='Arch/Cat'/>"
                                 "<Property name='ArchetypeList' type='propertyvector'>"
                                 "<Property type='stringtoken' val='Arch/Striped'/>"
                                 "<Property type='stringtoken' val='Arch/Missing'/>"
                                 "<Property type='stringtoken' val='Arch/Held'/>"
                                 "</Property></Property>";
    world.folder.Write("data/US/Animals/US/Tiger.pmp", tigerXml);
    // The same text under a second name gives the end of the test a map that has not been loaded
    // yet, so its archetypes must be looked up afresh.
    world.folder.Write("data/US/Animals/US/Tigress.pmp", tigerXml);
    EntityDescriptionRegistry& registry = world.Database().GetEntityDescriptionRegistry();
    // A description the registry holds is answered without any file behind it.
    KRIntrusivePointer<IKRPropertyContainer> held(world.mapFactory.Create(Name("held"), 0));
    registry.Add(Name("arch/held"), held.Get());

    const KRIntrusivePointer<IKRPropertyContainer> tiger = RequestMap(world, "Animals/Tiger");
    auto* layered = dynamic_cast<LayeredPropertyMap*>(tiger.Get());
    ASSERT_NE(layered, nullptr);
    ASSERT_EQ(layered->GetParentCount(), 3);
    KRIntrusivePointer<IKRPropertyContainer> cat;
    KRIntrusivePointer<IKRPropertyContainer> striped;
    registry.Get(cat, Name("Arch/Cat"));
    registry.Get(striped, Name("Arch/Striped"));
    EXPECT_EQ(layered->GetParent(0), cat.Get());
    EXPECT_EQ(layered->GetParent(1), striped.Get());
    EXPECT_EQ(layered->GetParent(2), held.Get());
    // The one that exists nowhere is not held.
    EXPECT_EQ(registry.GetCount(), 3u);
    EXPECT_FALSE(registry.Holds(Name("Arch/Missing")));
    KRIntrusivePointer<IKRPropertyContainer> listing(world.mapFactory.Create(Name("list"), 0));
    registry.ListDescriptions(*listing);
    KRIntrusivePointer<KRPropertyVector> descriptions;
    // The default is a null pointer, so a listing without a "Descriptions" vector fails the
    // assertion below.
    listing->GetVectorOr(descriptions, StringToken("Descriptions"),
                         KRIntrusivePointer<KRPropertyVector>());
    ASSERT_TRUE(descriptions);
    EXPECT_EQ(descriptions->Count(), 3);

    // Dropped descriptions are fetched into the registry again by the next map naming them.
    registry.Remove(Name("ARCH/CAT"));
    EXPECT_FALSE(registry.Holds(Name("arch/cat")));
    world.Database().ClearEntityDescriptions();
    EXPECT_EQ(registry.GetCount(), 0u);
    ASSERT_TRUE(RequestMap(world, "Animals/Tigress"));
    EXPECT_TRUE(registry.Holds(Name("arch/cat")));
    EXPECT_TRUE(registry.Holds(Name("arch/striped")));
    // Two and not three: Cat and Striped are loaded again from their files, but arch/held never
    // had a file, so nothing can bring it back after the clearing.
    EXPECT_EQ(registry.GetCount(), 2u);
}

TEST(ResourceSystemState, SimulationFollowsItsMessagesAndPrecacheModeTwoMountsBehind) {
    // The message ids are globals that can be changed, so the old values are kept and put back for
    // the tests that follow. Use only EXPECT checks until then: a failing ASSERT would return
    // early and leave 4901 and 4902 in place.
    const int32_t savedStart = MsgType::StartGameSimulation;
    const int32_t savedStop = MsgType::StopGameSimulation;
    MsgType::StartGameSimulation = 4901;
    MsgType::StopGameSimulation = 4902;
    {
        // Locals die in reverse order, so the system goes before the message manager it was given.
        // The block ends both before the ids are restored.
        KRMessageManager messages;
        ResourceSystemSetup setup;
        setup.messageManager = &messages;
        setup.precacheMode = 2;
        ResourceSystem system(setup);
        // The simulation counts as running from the start, before a message has arrived.
        EXPECT_TRUE(system.IsSimulationRunning());
        EXPECT_TRUE(system.AddsPackagesAsOldest());
        KRMessage stop(MsgType::StopGameSimulation);
        messages.Send(&stop);
        EXPECT_FALSE(system.IsSimulationRunning());
        KRMessage start(MsgType::StartGameSimulation);
        messages.Send(&start);
        EXPECT_TRUE(system.IsSimulationRunning());
        // Nothing is queued until the package queue plugs in.
        EXPECT_TRUE(system.Update());
        system.FlushLoads();
    }
    MsgType::StartGameSimulation = savedStart;
    MsgType::StopGameSimulation = savedStop;
    ResourceSystemSetup plain;
    ResourceSystem other(plain);
    // A setup left at its defaults mounts packages in front, unlike mode 2 above.
    EXPECT_FALSE(other.AddsPackagesAsOldest());
}

// A load queue double that counts what the system asks of it.
class CountingQueue final : public IResourceLoadQueue {
public:
    bool Update() override {
        ++updates;
        return updateAnswer;
    }
    // True asks for another call. Starting from 3, the answers are true at 2, true at 1 and false
    // at 0, so a flush that loops until false makes exactly three calls.
    bool Flush() override { return --flushesLeft > 0; }
    void ClearCounts() override { ++clears; }
    int updates = 0;
    bool updateAnswer = false;
    int flushesLeft = 3;
    int clears = 0;
};

TEST(ResourceSystemState, PluggedQueueIsDrivenByUpdateFlushAndRunEnd) {
    ResourceSystemSetup setup;
    ResourceSystem system(setup);
    CountingQueue queue;
    system.SetLoadQueue(&queue);
    system.Start();
    // The queue's own answer is passed on: updateAnswer is false, so Update is false too. Start
    // and Update together have driven the queue twice.
    EXPECT_FALSE(system.Update());
    EXPECT_EQ(queue.updates, 2);
    system.FlushLoads();
    // Zero means the flush went on until the queue answered false and then stopped. One call too
    // many would leave -1.
    EXPECT_EQ(queue.flushesLeft, 0);
    system.OnRunFinished();
    EXPECT_EQ(queue.clears, 1);
}

} // namespace
