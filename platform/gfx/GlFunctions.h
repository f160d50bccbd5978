// OpenGL 4.5 core entry points used by the device, loaded at run time through
// the presenter's get-proc-address (EGL or SDL). Internal to platform/gfx.
#pragma once

#include <GL/glcorearb.h>

namespace fendrel::gfx {

// X-macro list of every entry point the device uses, given as (pointer type from glcorearb.h, name
// without the "gl" prefix). The list is expanded twice: once in GlFunctions to declare one member
// per entry, and once in Load to resolve each entry as "gl" followed by the name. A new function
// therefore needs only a new line here, whose type matches the real prototype. Entries are
// resolved in this order, so the first one a context lacks is the name Load reports.
#define FENDREL_GL_FUNCTIONS(X)                                                                        \
    X(PFNGLGETSTRINGPROC, GetString)                                                                   \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                               \
    X(PFNGLGETFLOATVPROC, GetFloatv)                                                                   \
    X(PFNGLGETERRORPROC, GetError)                                                                     \
    X(PFNGLENABLEPROC, Enable)                                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                                       \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                                   \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)                                           \
    X(PFNGLBLENDCOLORPROC, BlendColor)                                                                 \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                   \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                   \
    X(PFNGLCULLFACEPROC, CullFace)                                                                     \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                   \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                               \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                               \
    X(PFNGLSTENCILOPPROC, StencilOp)                                                                   \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                               \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                                               \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                     \
    X(PFNGLDEPTHRANGEFPROC, DepthRangef)                                                               \
    X(PFNGLSCISSORPROC, Scissor)                                                                       \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, ClearNamedFramebufferfv)                                       \
    X(PFNGLCLEARNAMEDFRAMEBUFFERFIPROC, ClearNamedFramebufferfi)                                       \
    X(PFNGLCLEARNAMEDFRAMEBUFFERIVPROC, ClearNamedFramebufferiv)                                       \
    X(PFNGLCREATEBUFFERSPROC, CreateBuffers)                                                           \
    X(PFNGLNAMEDBUFFERDATAPROC, NamedBufferData)                                                       \
    X(PFNGLNAMEDBUFFERSUBDATAPROC, NamedBufferSubData)                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                 \
    X(PFNGLCREATEVERTEXARRAYSPROC, CreateVertexArrays)                                                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                       \
    X(PFNGLVERTEXARRAYATTRIBFORMATPROC, VertexArrayAttribFormat)                                       \
    X(PFNGLVERTEXARRAYATTRIBIFORMATPROC, VertexArrayAttribIFormat)                                     \
    X(PFNGLVERTEXARRAYATTRIBBINDINGPROC, VertexArrayAttribBinding)                                     \
    X(PFNGLDISABLEVERTEXARRAYATTRIBPROC, DisableVertexArrayAttrib)                                     \
    X(PFNGLENABLEVERTEXARRAYATTRIBPROC, EnableVertexArrayAttrib)                                       \
    X(PFNGLVERTEXARRAYVERTEXBUFFERPROC, VertexArrayVertexBuffer)                                       \
    X(PFNGLVERTEXARRAYELEMENTBUFFERPROC, VertexArrayElementBuffer)                                     \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                         \
    X(PFNGLCREATETEXTURESPROC, CreateTextures)                                                         \
    X(PFNGLTEXTURESTORAGE2DPROC, TextureStorage2D)                                                     \
    X(PFNGLTEXTURESUBIMAGE2DPROC, TextureSubImage2D)                                                   \
    X(PFNGLTEXTURESTORAGE3DPROC, TextureStorage3D)                                                     \
    X(PFNGLTEXTURESUBIMAGE3DPROC, TextureSubImage3D)                                                   \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE2DPROC, CompressedTextureSubImage2D)                               \
    X(PFNGLCOMPRESSEDTEXTURESUBIMAGE3DPROC, CompressedTextureSubImage3D)                               \
    X(PFNGLTEXTUREPARAMETERIPROC, TextureParameteri)                                                   \
    X(PFNGLTEXTUREPARAMETERIVPROC, TextureParameteriv)                                                 \
    X(PFNGLBINDTEXTUREUNITPROC, BindTextureUnit)                                                       \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                         \
    X(PFNGLCREATESAMPLERSPROC, CreateSamplers)                                                         \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                                   \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                                   \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                                 \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                               \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                                         \
    X(PFNGLCREATERENDERBUFFERSPROC, CreateRenderbuffers)                                               \
    X(PFNGLNAMEDRENDERBUFFERSTORAGEMULTISAMPLEPROC, NamedRenderbufferStorageMultisample)               \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                               \
    X(PFNGLCREATEFRAMEBUFFERSPROC, CreateFramebuffers)                                                 \
    X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, NamedFramebufferTexture)                                       \
    X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, NamedFramebufferTextureLayer)                             \
    X(PFNGLNAMEDFRAMEBUFFERRENDERBUFFERPROC, NamedFramebufferRenderbuffer)                             \
    X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, CheckNamedFramebufferStatus)                               \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                 \
    X(PFNGLBLITNAMEDFRAMEBUFFERPROC, BlitNamedFramebuffer)                                             \
    X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, NamedFramebufferReadBuffer)                                 \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                               \
    X(PFNGLCREATESHADERPROGRAMVPROC, CreateShaderProgramv)                                             \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                           \
    X(PFNGLCREATEPROGRAMPIPELINESPROC, CreateProgramPipelines)                                         \
    X(PFNGLBINDPROGRAMPIPELINEPROC, BindProgramPipeline)                                               \
    X(PFNGLUSEPROGRAMSTAGESPROC, UseProgramStages)                                                     \
    X(PFNGLDELETEPROGRAMPIPELINESPROC, DeleteProgramPipelines)                                         \
    X(PFNGLVALIDATEPROGRAMPIPELINEPROC, ValidateProgramPipeline)                                       \
    X(PFNGLGETPROGRAMPIPELINEINFOLOGPROC, GetProgramPipelineInfoLog)                                   \
    X(PFNGLPROGRAMUNIFORM4FVPROC, ProgramUniform4fv)                                                   \
    X(PFNGLPROGRAMUNIFORM4IVPROC, ProgramUniform4iv)                                                   \
    X(PFNGLPROGRAMUNIFORM1IVPROC, ProgramUniform1iv)                                                   \
    X(PFNGLPROGRAMUNIFORM2FPROC, ProgramUniform2f)                                                     \
    X(PFNGLPROGRAMUNIFORMMATRIX4FVPROC, ProgramUniformMatrix4fv)                                       \
    X(PFNGLGETPROGRAMRESOURCEINDEXPROC, GetProgramResourceIndex)                                       \
    X(PFNGLGETPROGRAMRESOURCEIVPROC, GetProgramResourceiv)                                             \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                 \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                                         \
    X(PFNGLFINISHPROC, Finish)

// One table per context.
struct GlFunctions {
// Each expansion declares a pointer member initialised to nullptr, so before Load runs, or after
// it stops early, unresolved entries stay null.
#define FENDREL_GL_MEMBER(type, name) type name = nullptr;
    // Expands the list above, giving one member per entry in list order, named without the "gl"
    // prefix, so a call reads gl.DrawArrays(...).
    FENDREL_GL_FUNCTIONS(FENDREL_GL_MEMBER)
#undef FENDREL_GL_MEMBER

    // Loads every entry point; false (with the first missing name) if one is absent.
    bool Load(void* (*getProc)(const char* name, void* user), void* user, const char** missing);
};

} // namespace fendrel::gfx
