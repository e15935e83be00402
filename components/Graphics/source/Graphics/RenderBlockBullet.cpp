#include "Graphics/RenderBlockBullet.h"

namespace NGraphicsEngine
{
IRenderBlock* CRenderBlockBullet::CRenderBlockTypeBullet::CreateRenderBlock()
{
    return new CRenderBlockBullet(*this);
}
} // namespace NGraphicsEngine
