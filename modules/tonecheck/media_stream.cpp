/*
 * Opens an audio file through libsndfile and reads it as PCM blocks sized for a wave-out buffer.
 * MultiMediaStream owns the handle and AudioStream borrows it, so OpenFile must succeed before
 * Attach. AudioStream::Close only forgets the handle; only MultiMediaStream::Close passes it to
 * sf_close. Attach decides how Read fills the buffer.
 */
#include "modules/tonecheck/media_stream.h"

#include "platform/core/paths.h"

namespace tonecheck {

HRESULT MultiMediaStream::OpenFile(const std::wstring& file) {
    Close();
    // libsndfile expects a zeroed SF_INFO when reading and fills in the file's format.
    info_ = {};
    file_ = sf_open(vt::NativePath(file).c_str(), SFM_READ, &info_);
    if (file_ == nullptr)
        return E_FAIL;
    if (info_.channels <= 0 || info_.samplerate <= 0) {
        Close();
        return E_FAIL;
    }
    return S_OK;
}

void MultiMediaStream::Close() {
    if (file_ != nullptr)
        sf_close(file_);
    file_ = nullptr;
}

HRESULT AudioStream::Attach(MultiMediaStream& media) {
    if (media.file_ == nullptr)
        return E_HANDLE;
    const SF_INFO& info = media.info_;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const bool littleEndianRaw =
        sf_command(media.file_, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) == SF_FALSE;
    WORD bits = 16;
    mode_ = Mode::Signed16;
    // 8-bit files are widened through shorts and narrowed back. 24- and 32-bit WAV data whose raw
    // order needs no swap is copied as stored, and everything else is read as 16-bit shorts.
    if (subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8) {
        bits = 8;
        mode_ = Mode::Unsigned8;
    } else if ((subtype == SF_FORMAT_PCM_24 || subtype == SF_FORMAT_PCM_32) && littleEndianRaw &&
               ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX)) {
        bits = subtype == SF_FORMAT_PCM_24 ? 24 : 32;
        mode_ = Mode::Raw;
    }
    file_ = media.file_;
    format_ = {};
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = static_cast<WORD>(info.channels);
    format_.nSamplesPerSec = static_cast<DWORD>(info.samplerate);
    format_.wBitsPerSample = bits;
    // Stereo 16-bit at 44100 Hz gives a block align of 4 and 176400 bytes per second.
    format_.nBlockAlign = static_cast<WORD>(info.channels * bits / 8);
    format_.nAvgBytesPerSec = format_.nSamplesPerSec * format_.nBlockAlign;
    return S_OK;
}

HRESULT AudioStream::Read(uint8_t* buffer, DWORD* size) {
    if (buffer == nullptr || size == nullptr || *size == 0)
        return E_INVALIDARG;
    if (file_ == nullptr || format_.nBlockAlign == 0)
        return E_HANDLE;
    // A size of 4099 with block align 4 reads 1024 frames, and the leftover bytes stay unused.
    const sf_count_t frames = *size / format_.nBlockAlign;
    sf_count_t got = 0;
    switch (mode_) {
        case Mode::Signed16:
            got = sf_readf_short(file_, reinterpret_cast<short*>(buffer), frames);
            break;
        case Mode::Raw:
            got = sf_read_raw(file_, buffer, frames * format_.nBlockAlign) / format_.nBlockAlign;
            break;
        case Mode::Unsigned8: {
            const size_t values = static_cast<size_t>(frames) * format_.nChannels;
            if (scratch_.size() < values)
                scratch_.resize(values);
            got = sf_readf_short(file_, scratch_.data(), frames);
            for (size_t i = 0; i < static_cast<size_t>(got) * format_.nChannels; ++i)
                buffer[i] = static_cast<uint8_t>((scratch_[i] >> 8) + 128);
            break;
        }
    }
    // A short read is the end of the stream unless the decoder reports an error.
    if (got < 0 || (got < frames && sf_error(file_) != SF_ERR_NO_ERROR))
        return E_FAIL;
    *size = static_cast<DWORD>(got * format_.nBlockAlign);
    return got < frames ? kEndOfStream : S_OK;
}

void AudioStream::Close() {
    file_ = nullptr;
    format_ = {};
}

}  // namespace tonecheck
