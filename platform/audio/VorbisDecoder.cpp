/*
 * Wraps the vorbisfile library in a handle that reads through caller-supplied callbacks. The
 * library's file struct lives in a heap State, so the header needs no library include. m_open
 * records whether that struct holds a stream, and until Open succeeds each query returns 0, an
 * empty value or OV_EINVAL.
 */
#include "platform/audio/VorbisDecoder.h"

#include <vorbis/vorbisfile.h>

namespace fendrel::audio {

struct VorbisDecoder::State {
    OggVorbis_File file{};
};

// Ties the header's error codes to the library's, so callers can compare against them without
// including it.
static_assert(kVorbisHole == OV_HOLE && kVorbisNotVorbis == OV_ENOTVORBIS && kVorbisBadHeader == OV_EBADHEADER);

VorbisDecoder::VorbisDecoder() : m_state(std::make_unique<State>()) {}

VorbisDecoder::~VorbisDecoder() { Close(); }

int VorbisDecoder::Open(void* source, const VorbisIo& io) {
    // Releases any earlier stream before the struct is reused.
    Close();
    ov_callbacks callbacks{};
    callbacks.read_func = io.read;
    callbacks.seek_func = io.seek;
    callbacks.close_func = io.close;
    callbacks.tell_func = io.tell;
    // ov_open_callbacks clears the handle itself when it fails.
    const int result = ov_open_callbacks(source, &m_state->file, nullptr, 0, callbacks);
    m_open = result == 0;
    return result;
}

void VorbisDecoder::Close() {
    // Guarded because a failed open leaves nothing for this call to clear.
    if (m_open)
        ov_clear(&m_state->file);
    m_open = false;
}

int VorbisDecoder::Channels() const {
    if (!m_open)
        return 0;
    // -1 asks for the current logical bitstream.
    const vorbis_info* info = ov_info(&m_state->file, -1);
    return info ? info->channels : 0;
}

long VorbisDecoder::Rate() const {
    if (!m_open)
        return 0;
    const vorbis_info* info = ov_info(&m_state->file, -1);
    return info ? info->rate : 0;
}

std::int64_t VorbisDecoder::PcmTotal() {
    return m_open ? ov_pcm_total(&m_state->file, -1) : OV_EINVAL;
}

std::vector<std::string> VorbisDecoder::Comments() const {
    std::vector<std::string> lines;
    if (!m_open)
        return lines;
    const vorbis_comment* comment = ov_comment(&m_state->file, -1);
    if (comment == nullptr)
        return lines;
    for (int i = 0; i < comment->comments; ++i) {
        if (comment->user_comments[i] != nullptr)
            lines.emplace_back(comment->user_comments[i], static_cast<std::size_t>(comment->comment_lengths[i]));
    }
    return lines;
}

std::string VorbisDecoder::Vendor() const {
    if (!m_open)
        return {};
    const vorbis_comment* comment = ov_comment(&m_state->file, -1);
    return comment && comment->vendor ? comment->vendor : "";
}

long VorbisDecoder::Read(char* out, int bytes) {
    if (!m_open)
        return OV_EINVAL;
    int bitstream = 0;
    // The bitstream index reported by the library is discarded.
    return ov_read(&m_state->file, out, bytes, /*bigendianp=*/0, /*word=*/2, /*sgned=*/1, &bitstream);
}

int VorbisDecoder::TimeSeek(double seconds) {
    return m_open ? ov_time_seek(&m_state->file, seconds) : OV_EINVAL;
}

} // namespace fendrel::audio
