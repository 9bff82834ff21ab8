/*
 * Turns the bytes of a sound bank file into tables of records, and hands them over only when the
 * checks on them pass. ReadBank checks the header, walks the section table and copies each section
 * into its own vector of a local BankData. CheckContent then tests what one record says about
 * another, which has to wait until every section is loaded because sections may come in any order.
 * A failure at either stage stops at the first problem, puts one sentence in reason and leaves the
 * caller's bank empty.
 */
#include "platform/sound/BankReader.h"

#include "platform/sound/ReverbPresets.h"
#include "platform/sound/SoundIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace amv::sound {

namespace {

using namespace bank;

// Reads the records of one section into out, after its count, size and bounds were checked.
template <typename Record>
bool ReadRecords(const uint8_t* bytes, const SectionEntry& entry, std::vector<Record>& out) {
    out.resize(entry.count);
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (entry.count != 0) {
        // Copied rather than cast in place, since nothing requires a section's offset to be
        // aligned for its record type.
        std::memcpy(out.data(), bytes + entry.offset, sizeof(Record) * entry.count);
    }
    return true;
}

// Bytes per record of a section kind, with 0 standing for an unknown kind, which ReadBank refuses.
// A new kind needs a case here and in ReadBank's switch, and a value below kSectionKindCount.
size_t RecordSize(uint32_t kind) {
    switch (kind) {
    case kNames:
        return sizeof(NameRecord);
    case kBuses:
        return sizeof(BusRecord);
    case kMedia:
        return sizeof(MediaRecord);
    case kNodes:
        return sizeof(NodeRecord);
    case kChildren:
        return sizeof(ChildRecord);
    case kEvents:
        return sizeof(EventRecord);
    case kActions:
        return sizeof(ActionRecord);
    case kCurves:
        return sizeof(CurveRecord);
    case kPoints:
        return sizeof(PointRecord);
    case kStateOffsets:
        return sizeof(StateOffsetRecord);
    case kAttenuations:
        return sizeof(AttenuationRecord);
    case kEnvironments:
        return sizeof(EnvironmentRecord);
    case kData:
        // The data section is counted in bytes, so its count equals its size.
        return 1;
    default:
        return 0;
    }
}

// Tells whether count items from first fit in total. It subtracts instead of adding first and
// count, so no sum can wrap, and the first test keeps the subtraction from going below zero. With
// first 8, count 4 and total 10, 4 exceeds the 2 that remain and the range fails. An empty range
// passes even when first equals total.
bool RangeWithin(uint64_t first, uint64_t count, uint64_t total) {
    return first <= total && count <= total - first;
}

bool Finite(float value) {
    return std::isfinite(value);
}

std::string Where(const char* what, size_t index) {
    return std::string(what) + " " + std::to_string(index);
}

// Fails when following a container's children leads back to it.
// A walk with its own stack: a chain of containers as long as the bank allows would
// overflow the thread's.
bool ReachesItself(const BankData& bank, std::vector<uint8_t>& marks, uint32_t root) {
    // 1: on the current path, 2: done.
    if (marks[root] == 2) {
        // Marks outlive one call: a node finished in an earlier walk is known to lead to no cycle,
        // so each node is expanded once over all the roots.
        return false;
    }
    struct Step {
        uint32_t node;
        uint32_t next; // the next child to visit
    };
    std::vector<Step> path{{root, 0}};
    marks[root] = 1;
    while (!path.empty()) {
        Step& step = path.back();
        const NodeRecord& record = bank.nodes[step.node];
        const bool container = record.kind == kRandomContainer || record.kind == kSwitchContainer;
        // Only containers are followed, because CheckContent checks firstChild and childCount for
        // them alone; in a sound these fields may hold anything.
        if (!container || step.next >= record.childCount) {
            marks[step.node] = 2;
            path.pop_back();
            continue;
        }
        // The step moves on before the descent, so that the walk resumes at the next child when it
        // comes back. Neither index is checked here: the loops over children and nodes in
        // CheckContent must have passed first.
        const uint32_t child = bank.children[record.firstChild + step.next++].node;
        // A child still on the path closes a loop. If node 0 holds 1 and node 1 holds 0, the walk
        // from 0 marks both with 1 and then meets 0 again. A child marked 2 is merely shared by
        // several containers, which is allowed.
        if (marks[child] == 1) {
            return true;
        }
        if (marks[child] == 0) {
            marks[child] = 1;
            // This may move the vector's storage and leave step dangling, so step must not be used
            // after it; the loop fetches it again.
            path.push_back({child, 0});
        }
    }
    return false;
}

bool CheckContent(BankData& bank, std::string& reason) {
    // Must come before the node loop, whose FindMedia calls would otherwise search the media from
    // the front for each memory sound.
    bank.IndexMedia();
    const uint64_t dataSize = bank.data.size();
    for (size_t i = 0; i < bank.names.size(); ++i) {
        const NameRecord& name = bank.names[i];
        if (!RangeWithin(name.offset, name.length, dataSize) || name.length == 0) {
            reason = Where("name", i) + " lies beyond the data";
            return false;
        }
        std::string text(reinterpret_cast<const char*>(bank.data.data()) + name.offset,
                         name.length);
        // c_str() is read up to the first zero, so characters after an embedded one would not
        // count towards the id; such names are refused outright.
        if (text.find('\0') != std::string::npos || IdFromString(text.c_str()) != name.id) {
            reason = Where("name", i) + " does not match its id";
            return false;
        }
    }
    for (size_t i = 0; i < bank.buses.size(); ++i) {
        if (!Finite(bank.buses[i].volumeDb)) {
            reason = Where("bus", i) + " has a volume that is not a number";
            return false;
        }
    }
    for (size_t i = 0; i < bank.media.size(); ++i) {
        if (!RangeWithin(bank.media[i].offset, bank.media[i].size, dataSize)) {
            reason = Where("media", i) + " lies beyond the data";
            return false;
        }
    }
    for (size_t i = 0; i < bank.attenuations.size(); ++i) {
        const AttenuationRecord& a = bank.attenuations[i];
        // Finiteness has to be tested as well as order, because comparisons with NaN are false and
        // would let it through. A maximum equal to the reference is accepted.
        if (!Finite(a.reference) || !Finite(a.maximum) || !Finite(a.rolloff) ||
            a.reference < 0.0f || a.maximum < a.reference || a.rolloff < 0.0f) {
            reason = Where("attenuation", i) + " has bad distances";
            return false;
        }
    }
    for (size_t i = 0; i < bank.environments.size(); ++i) {
        if (bank.environments[i].preset >= ReverbPresetCount()) {
            reason = Where("environment", i) + " names an unknown reverb preset";
            return false;
        }
    }
    for (size_t i = 0; i < bank.curves.size(); ++i) {
        const CurveRecord& curve = bank.curves[i];
        // Relies on the CurveTarget values running without gaps from kCurveVolume to
        // kCurveLowPass; a target added after the last needs this bound moved.
        if (curve.target < kCurveVolume || curve.target > kCurveLowPass) {
            reason = Where("curve", i) + " has an unknown target";
            return false;
        }
        if (curve.pointCount == 0 ||
            !RangeWithin(curve.firstPoint, curve.pointCount, bank.points.size())) {
            reason = Where("curve", i) + " has points beyond the point table";
            return false;
        }
        for (uint32_t p = 0; p < curve.pointCount; ++p) {
            const PointRecord& point = bank.points[curve.firstPoint + p];
            if (!Finite(point.x) || !Finite(point.y)) {
                reason = Where("curve", i) + " has a point that is not a number";
                return false;
            }
            // Each x must be strictly greater than the one before, so 0, 10, 10 fails at the third
            // point.
            if (p > 0 && !(bank.points[curve.firstPoint + p - 1].x < point.x)) {
                reason = Where("curve", i) + " has unsorted points";
                return false;
            }
        }
    }
    for (size_t i = 0; i < bank.stateOffsets.size(); ++i) {
        // Only NaN is refused, unlike for a bus: minus infinity lies below kMuteDb and so means
        // silence.
        if (std::isnan(bank.stateOffsets[i].volumeDb)) {
            reason = Where("state offset", i) + " has a volume that is not a number";
            return false;
        }
    }
    for (size_t i = 0; i < bank.children.size(); ++i) {
        const ChildRecord& child = bank.children[i];
        // Every child record is checked, even one that no container refers to, since ReachesItself
        // uses the value as an index into nodes.
        if (child.node >= bank.nodes.size()) {
            reason = Where("child", i) + " names a node beyond the node table";
            return false;
        }
        if (!Finite(child.weight) || child.weight < 0.0f) {
            reason = Where("child", i) + " has a bad weight";
            return false;
        }
    }
    for (size_t i = 0; i < bank.nodes.size(); ++i) {
        const NodeRecord& node = bank.nodes[i];
        // A set bit outside the known flags fails: flags of 4 leave 4 after the mask, while 3
        // leaves 0.
        if ((node.flags & ~static_cast<uint32_t>(kKnownNodeFlags)) != 0) {
            reason = Where("node", i) + " has unknown flags";
            return false;
        }
        if (!Finite(node.volumeDb) || !Finite(node.frequency) || !Finite(node.duration) ||
            node.duration < 0.0f || node.frequency < 0.0f) {
            reason = Where("node", i) + " has a value that is not a number";
            return false;
        }
        if (node.attenuation != kNone && node.attenuation >= bank.attenuations.size()) {
            reason = Where("node", i) + " names an attenuation beyond the table";
            return false;
        }
        // A node without curves still needs a firstCurve no greater than the table's size, so
        // kNone is not accepted there.
        if (!RangeWithin(node.firstCurve, node.curveCount, bank.curves.size())) {
            reason = Where("node", i) + " has curves beyond the curve table";
            return false;
        }
        switch (node.kind) {
        case kMemorySound:
            if (bank.FindMedia(node.source) < 0) {
                reason = Where("node", i) + " names media the bank does not hold";
                return false;
            }
            break;
        case kStreamSound:
            // The source of a streamed sound is a file id, so it is not looked up among the bank's
            // media.
            if (node.codec != kVorbisCodecId) {
                reason = Where("node", i) + " streams with an unknown codec";
                return false;
            }
            break;
        case kPluginSound:
            if (node.source < 100 || node.source > 102) {
                reason = Where("node", i) + " names an unknown source plug-in";
                return false;
            }
            break;
        case kRandomContainer:
        case kSwitchContainer:
            // A container must have at least one child, and an empty one gets the same reason as
            // one out of range.
            if (node.childCount == 0 ||
                !RangeWithin(node.firstChild, node.childCount, bank.children.size())) {
                reason = Where("node", i) + " has children beyond the child table";
                return false;
            }
            break;
        default:
            reason = Where("node", i) + " has an unknown kind";
            return false;
        }
    }
    // Runs only after the child and node loops, which make the indices it follows valid. One set
    // of marks serves all the roots.
    std::vector<uint8_t> marks(bank.nodes.size(), 0);
    for (uint32_t i = 0; i < bank.nodes.size(); ++i) {
        if (ReachesItself(bank, marks, i)) {
            reason = Where("node", i) + " is a container that reaches itself";
            return false;
        }
    }
    std::unordered_set<uint32_t> eventIds;
    eventIds.reserve(bank.events.size());
    for (size_t i = 0; i < bank.events.size(); ++i) {
        const EventRecord& event = bank.events[i];
        if (!RangeWithin(event.firstAction, event.actionCount, bank.actions.size())) {
            reason = Where("event", i) + " has actions beyond the action table";
            return false;
        }
        // insert reports false in second when the id is already present. An event with no actions
        // is accepted.
        if (!eventIds.insert(event.id).second) {
            reason = Where("event", i) + " repeats the id of another event";
            return false;
        }
    }
    for (size_t i = 0; i < bank.actions.size(); ++i) {
        const ActionRecord& action = bank.actions[i];
        switch (action.kind) {
        case kPlay:
            // kNone fails here, being larger than any node index; only stop, pause and resume may
            // use it.
            if (action.target >= bank.nodes.size()) {
                reason = Where("action", i) + " plays a node beyond the node table";
                return false;
            }
            break;
        case kStop:
        case kPause:
        case kResume:
            if (action.target != kNone && action.target >= bank.nodes.size()) {
                reason = Where("action", i) + " targets a node beyond the node table";
                return false;
            }
            break;
        case kSetSwitch:
        case kSetState:
            break;
        case kSetParameter:
            if (!Finite(action.number)) {
                reason = Where("action", i) + " sets a value that is not a number";
                return false;
            }
            break;
        default:
            reason = Where("action", i) + " has an unknown kind";
            return false;
        }
    }
    return true;
}

} // namespace

int32_t BankData::FindMedia(uint32_t id) const {
    // The index is used only when it has as many entries as media; otherwise a plain search gives
    // the same answer. A change that keeps the count, such as a new id in an existing record, goes
    // unnoticed, so IndexMedia must be called again after it.
    if (mediaIndex.size() != media.size()) {
        for (size_t i = 0; i < media.size(); ++i) {
            if (media[i].id == id) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }
    // With media ids 7, 3, 7 the index holds (3,1), (7,0), (7,2). A search for 7 lands on (7,0)
    // and returns 0; a search for 5 lands there too, but the ids differ and the result is -1.
    const auto it = std::lower_bound(mediaIndex.begin(), mediaIndex.end(), id,
                                     [](const auto& e, uint32_t key) { return e.first < key; });
    return it != mediaIndex.end() && it->first == id ? static_cast<int32_t>(it->second) : -1;
}

void BankData::IndexMedia() {
    mediaIndex.clear();
    mediaIndex.reserve(media.size());
    for (size_t i = 0; i < media.size(); ++i) {
        mediaIndex.emplace_back(media[i].id, static_cast<uint32_t>(i));
    }
    // The first of equal ids wins, as a search from the front finds it.
    std::stable_sort(mediaIndex.begin(), mediaIndex.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool ReadBank(const uint8_t* bytes, size_t size, BankData& out, std::string& reason) {
    // Emptied first, so that a failed read does not leave an earlier bank's contents behind.
    out = BankData{};
    if (bytes == nullptr || size < sizeof(Header)) {
        reason = "the file is shorter than a bank header";
        return false;
    }
    Header header;
    std::memcpy(&header, bytes, sizeof(header));
    if (header.magic != kMagic) {
        reason = "the file is not a sound bank (wrong magic)";
        return false;
    }
    if (header.version != kVersion) {
        reason = "the bank has version " + std::to_string(header.version) + ", not " +
                 std::to_string(kVersion);
        return false;
    }
    if (header.sectionCount > kMaxSections) {
        reason = "the bank has too many sections";
        return false;
    }
    // Also the lowest offset a section may have: with 3 sections it is 16 + 3 * 16 = 64.
    const uint64_t tableEnd = sizeof(Header) + uint64_t{header.sectionCount} * sizeof(SectionEntry);
    if (tableEnd > size) {
        reason = "the section table lies beyond the file";
        return false;
    }
    BankData bank;
    bank.bankId = header.bankId;
    bool seen[kSectionKindCount] = {};
    for (uint32_t i = 0; i < header.sectionCount; ++i) {
        SectionEntry entry;
        std::memcpy(&entry, bytes + sizeof(Header) + i * sizeof(SectionEntry), sizeof(entry));
        const size_t recordSize = RecordSize(entry.kind);
        // Must precede the use of seen, as it limits kind to the values that array has room for.
        if (recordSize == 0) {
            reason = Where("section", i) + " has an unknown kind";
            return false;
        }
        if (seen[entry.kind]) {
            reason = Where("section", i) + " repeats an earlier section";
            return false;
        }
        seen[entry.kind] = true;
        // Offsets count from the start of the file and may not point into the header or the table.
        // This holds for an empty section too, so its offset cannot be 0.
        if (!RangeWithin(entry.offset, entry.size, size) || entry.offset < tableEnd) {
            reason = Where("section", i) + " lies beyond the file";
            return false;
        }
        // The product needs 64 bits: 0x20000000 records of 8 bytes would wrap to 0 in 32 bits,
        // match a size of 0 and lead to a huge resize.
        if (uint64_t{entry.count} * recordSize != entry.size) {
            reason = Where("section", i) + " has a count that does not match its size";
            return false;
        }
        // A kind missing from the file leaves its vector empty, and CheckContent then refuses any
        // index into it.
        switch (entry.kind) {
        case kNames:
            ReadRecords(bytes, entry, bank.names);
            break;
        case kBuses:
            ReadRecords(bytes, entry, bank.buses);
            break;
        case kMedia:
            ReadRecords(bytes, entry, bank.media);
            break;
        case kNodes:
            ReadRecords(bytes, entry, bank.nodes);
            break;
        case kChildren:
            ReadRecords(bytes, entry, bank.children);
            break;
        case kEvents:
            ReadRecords(bytes, entry, bank.events);
            break;
        case kActions:
            ReadRecords(bytes, entry, bank.actions);
            break;
        case kCurves:
            ReadRecords(bytes, entry, bank.curves);
            break;
        case kPoints:
            ReadRecords(bytes, entry, bank.points);
            break;
        case kStateOffsets:
            ReadRecords(bytes, entry, bank.stateOffsets);
            break;
        case kAttenuations:
            ReadRecords(bytes, entry, bank.attenuations);
            break;
        case kEnvironments:
            ReadRecords(bytes, entry, bank.environments);
            break;
        case kData:
            ReadRecords(bytes, entry, bank.data);
            break;
        default:
            break;
        }
    }
    if (!CheckContent(bank, reason)) {
        return false;
    }
    // Reached only when every check has passed; reason is left as the caller set it.
    out = std::move(bank);
    return true;
}

} // namespace amv::sound
