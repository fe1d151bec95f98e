// Decoding of the sound file: `MultiMediaStream` holds the opened file, `AudioStream` reads
// its PCM in the file's native format, block by block.
//
// Formats: whatever libsndfile opens (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3). The wave format
// reported is 8-bit unsigned for 8-bit PCM files, the file's own 24- or 32-bit little-endian
// samples for such WAV-like files (read raw), and 16-bit for everything else; the channel
// count is the file's.
// `Read` keeps the stream contract: 0 with a full block, 1 at the end of the stream (with the
// bytes that were left, possibly none), a negative result on failure; `size` is in/out bytes.
//
// Thread safety: none; the player serialises every use. Ownership: the stream owns its file.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/media/wave_out.h"

namespace tonecheck {

constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT kEndOfStream = 1;

class MultiMediaStream {
public:
    MultiMediaStream() = default;
    ~MultiMediaStream() { Close(); }
    MultiMediaStream(const MultiMediaStream&) = delete;
    MultiMediaStream& operator=(const MultiMediaStream&) = delete;

    // E_FAIL when the file cannot be opened or decoded.
    HRESULT OpenFile(const std::wstring& file);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    friend class AudioStream;
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
};

class AudioStream {
public:
    // E_HANDLE when the stream has no file.
    HRESULT Attach(MultiMediaStream& media);
    HRESULT Read(uint8_t* buffer, DWORD* size);
    void Close();
    const WAVEFORMATEX& format() const { return format_; }

private:
    enum class Mode { Unsigned8, Signed16, Raw };
    SNDFILE* file_ = nullptr;
    Mode mode_ = Mode::Signed16;
    WAVEFORMATEX format_{};
    std::vector<short> scratch_;
};

}  // namespace tonecheck
