/*
 * Holds a group of water volumes together with the probes they all measure and the surface meshes
 * to draw, and answers point queries by walking the volumes in list order. Callers name a volume
 * by its index in that list, so indices do not survive a call to RemoveVolumesOf. Probes are
 * shared in both directions: a new volume receives the known probes, and a new probe goes to the
 * existing volumes. A volume let go during a physics step is parked, and DropParked frees it on a
 * later call made outside a step.
 */
#include "physics/water/WaterVolumeSet.h"

#include "core/math/Plane.h"
#include "physics/water/WaterVolume.h"
#include "platform/physics/World.h"
#include "properties/PropertyErrorSink.h"
#include "render/particles/ParticleAttribute.h"

#include <algorithm>
#include <cstring>

WaterVolumeSet::WaterVolumeSet(amv::physics::World* world, KRMessageManager* messages,
                               const std::vector<SurfaceNodeEntry>& surfaceNodes,
                               bool waterOcclusion, ISurfaceOwnerLookup* owners,
                               ISurfaceMeshSubmitter* submitter)
    : m_world(world), m_messages(messages), m_surfaceNodes(surfaceNodes),
      m_waterOcclusion(waterOcclusion), m_owners(owners), m_submitter(submitter) {}

WaterVolumeSet::~WaterVolumeSet() {
    FollowCollector(nullptr);
    // Walks a copy because RemoveProbe erases from m_probes. Probes are not owned and may outlive
    // the set, so each is withdrawn while the volumes still exist.
    for (IWaterProbe* probe : std::vector<IWaterProbe*>(m_probes)) {
        RemoveProbe(probe);
    }
}

void WaterVolumeSet::FollowCollector(SurfaceNodeCollector* collector) {
    // Detaches only while the collector still points here; another receiver may have taken the
    // place since, and must keep it.
    if (m_collector != nullptr && m_collector->GetReceiver() == this) {
        m_collector->SetReceiver(nullptr);
    }
    m_collector = collector;
    if (m_collector != nullptr) {
        m_collector->SetReceiver(this);
    }
}

void WaterVolumeSet::AddVolume(amv::physics::Body& body, int32_t layer, const Matrix44& matrix,
                               const EntityHandle& entity) {
    AddOwnedVolume(body, static_cast<uint32_t>(layer), matrix, entity.GetId());
}

void WaterVolumeSet::AddOwnedVolume(amv::physics::Body& body, uint32_t filterInfo,
                                    const Matrix44& matrix, uintptr_t owner) {
    // Adding, removing and drawing each begin with this, so parked volumes go without a separate
    // clean-up call.
    DropParked();
    std::unique_ptr<WaterVolumeHolder> holder =
        WaterVolumeHolder::Create(body, owner, m_world, filterInfo, matrix, 0, m_messages);
    // Without a holder the list stays unchanged and the caller is not told.
    if (!holder) {
        return;
    }
    for (IWaterProbe* probe : m_probes) {
        holder->GetVolume()->AddProbe(probe);
    }
    m_volumes.push_back(std::move(holder));
}

bool WaterVolumeSet::IsPointInWater(const Vector3& point) const {
    return std::any_of(m_volumes.begin(), m_volumes.end(), [&point](const auto& holder) {
        // Volumes of other filter values are kept in the same list but do not count as water for
        // point queries.
        return holder->GetBox().ContainsPoint(point) && holder->GetFilterInfo() == kWaterFilterInfo;
    });
}

void WaterVolumeSet::SubmitSurfaceNodes(StageList& stages, const RenderCamera* camera,
                                        ISurfaceOwnerLookup& owners) {
    if (m_submitter == nullptr) {
        return;
    }
    for (SurfaceNodeEntry& entry : m_surfaceNodes) {
        entry.Submit(stages, camera, owners, *m_submitter);
    }
}

void WaterVolumeSet::RemoveVolumesOf(uintptr_t owner) {
    DropParked();
    for (auto& holder : m_volumes) {
        // Holders whose owner is 0 are released along with the requested ones, whichever owner was
        // asked for.
        if (holder->GetOwner() == owner || holder->GetOwner() == 0) {
            LetGo(holder->TakeVolume());
        }
    }
    m_volumes.erase(std::remove_if(m_volumes.begin(), m_volumes.end(),
                                   [](const auto& holder) { return holder->GetOwner() == 0; }),
                    m_volumes.end());
}

void WaterVolumeSet::LetGo(std::unique_ptr<WaterVolume> volume) {
    // Outside a step the volume is simply destroyed when this parameter goes out of scope, and its
    // destructor leaves the world. During a step the world may still call it, so it leaves the
    // world now but stays allocated.
    if (volume && m_world != nullptr && m_world->IsStepping()) {
        volume->RemoveFromWorld();
        m_parked.push_back(std::move(volume));
    }
}

void WaterVolumeSet::DropParked() {
    if (m_world == nullptr || !m_world->IsStepping()) {
        m_parked.clear();
    }
}

bool WaterVolumeSet::FindSurfaceVolume(const Vector3& point, float band, int32_t& index) const {
    for (size_t i = 0; i < m_volumes.size(); ++i) {
        const WaterVolumeHolder& holder = *m_volumes[i];
        if (holder.GetFilterInfo() == kWaterFilterInfo &&
            holder.GetBox().ContainsPointNearTop(point, band)) {
            // The lowest index wins where volumes overlap, not the nearest surface.
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    index = -1;
    return false;
}

void WaterVolumeSet::FindSurfaceVolumes(std::vector<int32_t>& out, uint32_t first, uint32_t count,
                                        const uint8_t* base, uint32_t stride) const {
    // Widened before adding, so a large first plus count cannot wrap around in 32 bits.
    const size_t end = static_cast<size_t>(first) + count;
    if (end > out.size()) {
        ReportPropertyError("Water surface query for points %u to %zu past a list of %zu.", first,
                            end, out.size());
    }
    // The part that fits is still filled after a report: first 10 and count 5 on a list of 12
    // write entries 10 and 11.
    for (size_t i = first; i < std::min(end, out.size()); ++i) {
        float xyz[3];
        // Point i is read at i * stride from base, so base must be the start of the whole array,
        // not of the range. Copying the bytes avoids relying on their alignment.
        std::memcpy(xyz, base + i * stride, sizeof(xyz));
        int32_t index = -1;
        FindSurfaceVolume(Vector3(xyz[0], xyz[1], xyz[2]), kSurfaceBand, index);
        out[i] = index;
    }
}

bool WaterVolumeSet::IsPointAtWaterSurface(const Vector3& point) const {
    int32_t index = -1;
    return FindSurfaceVolume(point, kSurfaceBand, index);
}

const WaterVolumeHolder* WaterVolumeSet::GetHolder(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_volumes.size()
               ? m_volumes[static_cast<size_t>(index)].get()
               : nullptr;
}

const WaterVolumeHolder* WaterVolumeSet::CheckedHolder(int32_t volume) const {
    const WaterVolumeHolder* holder = GetHolder(volume);
    if (holder == nullptr) {
        ReportPropertyError("Water volume %d does not exist (%zu volumes).", volume,
                            m_volumes.size());
    }
    return holder;
}

void WaterVolumeSet::GetVolumeMatrix(Matrix44& out, int32_t volume) const {
    if (const WaterVolumeHolder* holder = CheckedHolder(volume)) {
        holder->GetBox().GetShapeWorldMatrix(out);
    } else {
        // A bad index is reported and yields the identity, so out is always written.
        out.SetIdentity();
    }
}

bool WaterVolumeSet::ProjectToVolumeTop(const Vector3& point, Vector3& out, int32_t volume) const {
    const WaterVolumeHolder* holder = CheckedHolder(volume);
    // Two failures look alike to the caller: a bad index is reported, while a volume that is not
    // water just answers false.
    return holder != nullptr && holder->GetFilterInfo() == kWaterFilterInfo &&
           holder->GetBox().ProjectToTop(point, out);
}

bool WaterVolumeSet::ProjectToWaterTop(const Vector3& point, Vector3& out) const {
    const Vector3 from = point; // out may be the point itself
    // Stops at the first water volume that accepts the point, so list order decides between
    // stacked volumes.
    return std::any_of(m_volumes.begin(), m_volumes.end(), [&](const auto& holder) {
        return holder->GetFilterInfo() == kWaterFilterInfo &&
               holder->GetBox().ProjectToTop(from, out);
    });
}

void WaterVolumeSet::AddProbe(IWaterProbe* probe) {
    // Refusing duplicates here means that one RemoveProbe is enough to forget a probe.
    if (probe == nullptr || std::find(m_probes.begin(), m_probes.end(), probe) != m_probes.end()) {
        return;
    }
    m_probes.push_back(probe);
    for (auto& holder : m_volumes) {
        holder->GetVolume()->AddProbe(probe);
    }
}

void WaterVolumeSet::RemoveProbe(IWaterProbe* probe) {
    auto found = std::find(m_probes.begin(), m_probes.end(), probe);
    if (found == m_probes.end()) {
        return;
    }
    m_probes.erase(found);
    for (auto& holder : m_volumes) {
        // A holder may have given up its volume through TakeVolume, hence the null test.
        if (WaterVolume* volume = holder->GetVolume()) {
            volume->RemoveProbe(probe);
        }
    }
}

void WaterVolumeSet::SubmitSurfaces(StageList& stages) {
    DropParked();
    // Stands in when no lookup was given: entries with a live owner are still drawn, the others
    // find none and are skipped.
    NullSurfaceOwnerLookup none;
    SubmitSurfaceNodes(stages, nullptr, m_owners != nullptr ? *m_owners : none);
}

void WaterVolumeSet::MarkSurfaceParticles(std::vector<int32_t>& volumes, uint32_t start,
                                          uint32_t count, const ParticleAttribute& positions) {
    if (volumes.size() < static_cast<size_t>(start) + count) {
        // Only grows the list, with new entries at -1 for no volume; existing entries keep their
        // values until the query overwrites its range.
        volumes.resize(static_cast<size_t>(start) + count, -1);
    }
    if (positions.GetData() == nullptr) {
        return;
    }
    FindSurfaceVolumes(volumes, start, count, positions.GetData(), positions.GetStride());
}

void WaterVolumeSet::SurfacePlane(Plane& out, int32_t volume) {
    if (const WaterVolumeHolder* holder = CheckedHolder(volume)) {
        out.normal = Vector3(0.0f, 1.0f, 0.0f);
        // With the top at height 5, d is -5, so normal · p + d is 0 for points on the surface. A
        // bad index leaves out unchanged, so callers should fill it beforehand.
        out.d = -holder->GetBox().GetUpper().y;
    }
}
