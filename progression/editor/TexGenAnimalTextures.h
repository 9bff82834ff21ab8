#pragma once

#include "progression/editor/AnimalPreviewServices.h"
#include "render/texgen/TextureGenOp.h"

#include <memory>

class IProceduralTextureMaker;
class ResourceDatabase;

// Generated textures from "TextureGenDescs" entries: one op list per descriptor, painted by
// the texture generator into textures the maker makes.
class TexGenAnimalTextures final : public IAnimalTextureGenerator {
public:
    // Neither is owned; both outlive the generator.
    TexGenAnimalTextures(ResourceDatabase* database, IProceduralTextureMaker* maker);
    std::unique_ptr<IGeneratedAnimalTexture> Create(const IKRPropertyContainer& desc) override;

private:
    TextureGenOpsReader m_reader;
    IProceduralTextureMaker* m_maker;
};
