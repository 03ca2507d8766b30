/*
 * Pairs a framebuffer name with a viewport and routes attachments, clears, blits and pixel reads
 * through it. Attaching, clearing, blitting and reading bind the framebuffer themselves and leave
 * it bound, so they change what later GL commands act on. The stored viewport reaches GL through
 * bind() for drawing, or through setViewport() while the framebuffer is already bound for drawing.
 * Ownership is a separate flag, because id 0 and wrapped ids must not be deleted.
 */
#include "Base/GL/Framebuffer.h"

#include <utility>
#include <vector>

#include "Base/GL/BufferImage.h"
#include "Base/GL/PixelStorageState.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"

namespace LumaraEngine::GL {

Framebuffer::Framebuffer(const Range2Di& viewport): _owned{true}, _viewport{viewport} {
    glGenFramebuffers(1, &_id);
    // glGenFramebuffers() only reserves a name; the first bind creates the object.
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
}

Framebuffer Framebuffer::wrap(GLuint id, const Range2Di& viewport) {
    // Starting from NoCreate avoids generating a framebuffer that the wrapped id would then
    // replace and leak.
    Framebuffer out{NoCreate};
    out._id = id;
    out._owned = false;
    out._viewport = viewport;
    return out;
}

Framebuffer::~Framebuffer() {
    if(_owned && _id) glDeleteFramebuffers(1, &_id);
}

Framebuffer::Framebuffer(Framebuffer&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _owned{std::exchange(other._owned, false)}, _viewport{other._viewport} {}

Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
    std::swap(_id, other._id);
    std::swap(_owned, other._owned);
    std::swap(_viewport, other._viewport);
    return *this;
}

Framebuffer& Framebuffer::setViewport(const Range2Di& viewport) {
    _viewport = viewport;
    GLint drawBinding = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawBinding);
    // GL has one viewport for the whole context, not one per framebuffer. Setting it while another
    // framebuffer is bound for drawing would disturb that one, so the new value then waits for the
    // next bind().
    if(GLuint(drawBinding) == _id)
        glViewport(viewport.min().x, viewport.min().y, viewport.sizeX(), viewport.sizeY());
    return *this;
}

Framebuffer& Framebuffer::bind() {
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    glViewport(_viewport.min().x, _viewport.min().y, _viewport.sizeX(), _viewport.sizeY());
    return *this;
}

Framebuffer& Framebuffer::bind(FramebufferTarget target) {
    glBindFramebuffer(GLenum(target), _id);
    // The viewport affects drawing only, so a bind for reading leaves the one in use alone.
    if(target == FramebufferTarget::Draw)
        glViewport(_viewport.min().x, _viewport.min().y, _viewport.sizeX(), _viewport.sizeY());
    return *this;
}

Framebuffer::Status Framebuffer::checkStatus(FramebufferTarget target) {
    glBindFramebuffer(GLenum(target), _id);
    return Status(glCheckFramebufferStatus(GLenum(target)));
}

Framebuffer& Framebuffer::attachTexture(Attachment attachment, Texture2D& texture, int level) {
    // This binds without applying the viewport, so call bind() before drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment.value(), GL_TEXTURE_2D, texture.id(), level);
    checkError("GL::Framebuffer::attachTexture()");
    return *this;
}

Framebuffer& Framebuffer::attachTextureLayer(Attachment attachment, Texture2DArray& texture, int layer, int level) {
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    // GL takes the mip level before the layer, the reverse of this method's parameters.
    glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment.value(), texture.id(), level, layer);
    checkError("GL::Framebuffer::attachTextureLayer()");
    return *this;
}

Framebuffer& Framebuffer::attachRenderbuffer(Attachment attachment, Renderbuffer& renderbuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment.value(), GL_RENDERBUFFER, renderbuffer.id());
    checkError("GL::Framebuffer::attachRenderbuffer()");
    return *this;
}

Framebuffer& Framebuffer::detach(Attachment attachment) {
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    // Attaching renderbuffer 0 clears the attachment point whatever it held, so this detaches
    // textures as well.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment.value(), GL_RENDERBUFFER, 0);
    return *this;
}

Framebuffer& Framebuffer::mapForDraw(std::initializer_list<int> colorAttachments) {
    std::vector<GLenum> buffers;
    // The position in the list is the fragment output and the value is the attachment. For
    // example, {0, -1, 2} sends output 0 to attachment 0, discards output 1 and sends output 2 to
    // attachment 2.
    for(int attachment: colorAttachments)
        buffers.push_back(attachment < 0 ? GL_NONE : GLenum(GL_COLOR_ATTACHMENT0 + attachment));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _id);
    glDrawBuffers(GLsizei(buffers.size()), buffers.data());
    checkError("GL::Framebuffer::mapForDraw()");
    return *this;
}

Framebuffer& Framebuffer::invalidate(std::initializer_list<Attachment> attachments) {
    // epoxy reports the version as 10*major + minor, so 43 means GL 4.3. Without support this
    // returns before binding anything.
    if(!epoxy_has_gl_extension("GL_ARB_invalidate_subdata") && epoxy_gl_version() < 43) return *this;
    std::vector<GLenum> values;
    for(const Attachment& attachment: attachments) values.push_back(attachment.value());
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
    glInvalidateFramebuffer(GL_FRAMEBUFFER, GLsizei(values.size()), values.data());
    checkError("GL::Framebuffer::invalidate()");
    return *this;
}

Framebuffer& Framebuffer::mapForRead(ColorAttachment attachment) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _id);
    // The read buffer is state of the framebuffer object, so the choice lasts across binds until
    // it is set again.
    glReadBuffer(GL_COLOR_ATTACHMENT0 + attachment.index);
    checkError("GL::Framebuffer::mapForRead()");
    return *this;
}

Framebuffer& Framebuffer::clear(GLbitfield mask) {
    bind(FramebufferTarget::Draw);
    glClear(mask);
    return *this;
}

Framebuffer& Framebuffer::clearColor(int drawBuffer, const Color4& color) {
    bind(FramebufferTarget::Draw);
    // GL reads four consecutive floats from this address. The overload must suit the attachment:
    // floats for float and normalized formats, and the unsigned or signed one for integer formats,
    // as GL leaves a mismatch undefined.
    glClearBufferfv(GL_COLOR, drawBuffer, &color.x);
    return *this;
}

Framebuffer& Framebuffer::clearColor(int drawBuffer, const Vector4ui& color) {
    bind(FramebufferTarget::Draw);
    glClearBufferuiv(GL_COLOR, drawBuffer, &color.x);
    return *this;
}

Framebuffer& Framebuffer::clearColor(int drawBuffer, const Vector4i& color) {
    bind(FramebufferTarget::Draw);
    glClearBufferiv(GL_COLOR, drawBuffer, &color.x);
    return *this;
}

Framebuffer& Framebuffer::clearDepth(float depth) {
    bind(FramebufferTarget::Draw);
    glClearBufferfv(GL_DEPTH, 0, &depth);
    return *this;
}

Framebuffer& Framebuffer::clearDepthStencil(float depth, int stencil) {
    bind(FramebufferTarget::Draw);
    // Clears both parts in one call, as a packed depth-stencil attachment needs; the draw buffer
    // index must be 0 here.
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    return *this;
}

Image2D Framebuffer::read(const Range2Di& rectangle, PixelFormat format) {
    PixelStorage storage;
    const Vector2i size = rectangle.size();
    std::vector<char> data(storage.dataSize(pixelFormatSize(format), size));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _id);
    // With a pack buffer bound, glReadPixels() would take the pointer below as an offset into that
    // buffer instead of an address in memory.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // GL must pack rows by the same storage that sized the vector; a larger row length or
    // alignment left over from other code would write past its end.
    Implementation::applyPackStorage(storage);
    const PixelTransfer transfer = pixelTransfer(format);
    glReadPixels(rectangle.min().x, rectangle.min().y, size.x, size.y, transfer.format, transfer.type, data.data());
    if(!checkError("GL::Framebuffer::read()")) return {};
    return Image2D{storage, format, size, std::move(data)};
}

void Framebuffer::read(const Range2Di& rectangle, BufferImage2D& image, BufferUsage usage) {
    const Vector2i size = rectangle.size();
    // Repeated reads of the same size reuse the store, and usage matters only when it is
    // allocated. If an allocation failed, the buffer is still too small, so the next read tries
    // again.
    if(image.size() != size || image.buffer().size() < image.dataSize())
        image.setStorage(image.format(), size, usage);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _id);
    Implementation::applyPackStorage(PixelStorage{});
    image.buffer().bind(Buffer::Target::PixelPack);
    const PixelTransfer transfer = pixelTransfer(image.format());
    // The null pointer is offset 0 in the bound pack buffer, so the call can return before the
    // pixels have arrived.
    glReadPixels(rectangle.min().x, rectangle.min().y, size.x, size.y, transfer.format, transfer.type, nullptr);
    // A pack buffer left bound would redirect later pixel reads that expect to write to client
    // memory.
    Buffer::unbind(Buffer::Target::PixelPack);
    checkError("GL::Framebuffer::read()");
}

void Framebuffer::blit(Framebuffer& source, Framebuffer& destination, const Range2Di& sourceRectangle,
    const Range2Di& destinationRectangle, GLbitfield mask, GLenum filter)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source._id);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination._id);
    // GL takes opposite corners here, not an origin and a size. A mask with depth or stencil bits
    // requires GL_NEAREST.
    glBlitFramebuffer(sourceRectangle.min().x, sourceRectangle.min().y, sourceRectangle.max().x, sourceRectangle.max().y,
        destinationRectangle.min().x, destinationRectangle.min().y, destinationRectangle.max().x, destinationRectangle.max().y,
        mask, filter);
    checkError("GL::Framebuffer::blit()");
}

}
