/*
 * Writes the sample section of a content container and the container around it.
 * ContainerWriter::begin writes the magic, the table-of-contents length, the padded JSON table and
 * the instrument texts. It then hands the file to a MonolithWriter whose base offset is the number
 * of instrument bytes written. A MonolithWriter must be driven in the order begin, add exactly
 * count times, then finish. begin reserves a zeroed index, add appends each sample's bytes and
 * keeps its record with offsets taken from running_, and finish seeks back to overwrite the
 * reserve with the encoded records.
 */
#include "engine/content/MonolithWriter.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "engine/content/BlockEncoder.h"
#include "engine/content/ByteOrder.h"
#include "engine/content/TEContentManager.h"

namespace tarvo {

namespace {

// fwrite can fail without setting errno, so callers clear errno before each call to keep a stale
// value from being reported; EIO is returned when nothing was set.
int errorCode() { return errno != 0 ? errno : EIO; }

// Widens the raw little-endian 16- or 24-bit values into signed integers for the block encoder;
// add never passes 32-bit float data here.
std::vector<int32_t> toIntegers(MonolithSample const& sample) {
    size_t const values = size_t(sample.frames) * size_t(sample.channels);
    std::vector<int32_t> out(values);
    uint8_t const* p = sample.data.data();
    if (sample.bits == 16) {
        for (size_t i = 0; i < values; ++i, p += 2)
            out[i] = int16_t(bytes::le16(p));
    } else {
        // Each 24-bit value is placed in the top three bytes and then shifted right
        // arithmetically, which sign-extends it: bytes 00 00 80 give 0x80000000 >> 8 = -8388608.
        for (size_t i = 0; i < values; ++i, p += 3)
            out[i] = int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
    }
    return out;
}

}  // namespace

MonolithWriter::MonolithWriter(FILE* file, uint64_t baseOffset, size_t count)
    : file_(file), baseOffset_(baseOffset), count_(count), running_(baseOffset) {}

// running_ advances only after a complete write, so offsets computed later follow the bytes
// actually written.
int MonolithWriter::write(void const* data, size_t size) {
    if (size > 0 && fwrite(data, 1, size, file_) != size)
        return errorCode();
    running_ += size;
    return 0;
}

int MonolithWriter::begin() {
    if (!file_)
        return EINVAL;
    errno = 0;
    // The placeholder's file position is remembered so that finish can return to it; ftell reports
    // failure as -1.
    start_ = ftell(file_);
    if (start_ < 0)
        return errorCode();
    records_.clear();
    // Offsets restart at the base, so the first sample's data lands right after the count ×
    // RecordBytes placeholder.
    running_ = baseOffset_;
    std::vector<uint8_t> zeros(BlobSampleIndex::RecordBytes, 0);
    for (size_t k = 0; k < count_; ++k)
        if (int error = write(zeros.data(), zeros.size()))
            return error;
    return 0;
}

int MonolithWriter::add(MonolithSample const& sample, bool compress) {
    // Rejects samples beyond the count reserved in begin, and any record whose data size disagrees
    // with frames × channels × bytes per value; for example, 100 stereo 24-bit frames need exactly
    // 600 bytes.
    if (records_.size() >= count_ || sample.name.empty() ||
        sample.name.size() >= BlobSampleIndex::NameBytes || sample.channels < 1 || sample.channels > 8 ||
        (sample.bits != 16 && sample.bits != 24 && sample.bits != 32) || sample.frames < 0 ||
        sample.data.size() != size_t(sample.frames) * size_t(sample.channels) * size_t(sample.bits / 8))
        return EINVAL;
    BlobSampleIndex record;
    record.setName(sample.name);
    record.sampleRate = sample.sampleRate;
    record.channels = uint16_t(sample.channels);
    record.bits = uint16_t(sample.bits);
    record.frames = sample.frames;

    errno = 0;
    // 32-bit float samples are stored raw even when compression is asked for.
    if (compress && sample.bits != 32) {
        EncodedBlocks blocks;
        if (!encodeBlocks(toIntegers(sample).data(), sample.channels, sample.frames, sample.bits, blocks))
            return EINVAL;
        record.compressed = 1;
        // The header and start portion both describe the one block index written at the current
        // offset; the blocks follow it, so dataOffset lies past the index.
        record.headerOffset = running_;
        record.headerSize = uint32_t(blocks.index.size());
        record.startOffset = running_;
        record.startSize = uint32_t(blocks.index.size());
        record.dataOffset = running_ + blocks.index.size();
        record.dataSize = uint32_t(blocks.data.size());
        if (int error = write(blocks.index.data(), blocks.index.size()))
            return error;
        if (int error = write(blocks.data.data(), blocks.data.size()))
            return error;
    } else {
        // dataSize is 32-bit, so larger raw data is refused before anything is written.
        if (sample.data.size() > UINT32_MAX)
            return EFBIG;
        record.dataOffset = running_;
        record.dataSize = uint32_t(sample.data.size());
        if (int error = write(sample.data.data(), sample.data.size()))
            return error;
    }
    records_.push_back(record);
    return 0;
}

// Every reserved record must be filled first, otherwise part of the placeholder would remain zero
// records.
int MonolithWriter::finish() {
    if (records_.size() != count_)
        return EINVAL;
    errno = 0;
    std::vector<uint8_t> table(count_ * BlobSampleIndex::RecordBytes);
    for (size_t k = 0; k < count_; ++k)
        records_[k].encode(table.data() + k * BlobSampleIndex::RecordBytes);
    // Overwrites the zero placeholder written by begin, then returns to the end so later writes
    // append; fflush pushes the table out before success is reported.
    if (fseek(file_, start_, SEEK_SET) != 0)
        return errorCode();
    if (!table.empty() && fwrite(table.data(), 1, table.size(), file_) != table.size())
        return errorCode();
    if (fseek(file_, 0, SEEK_END) != 0 || fflush(file_) != 0)
        return errorCode();
    return 0;
}

std::string ContainerWriter::tableOfContents(ContainerHeader const& header,
                                             std::vector<ContainerInstrument> const& instruments,
                                             size_t sampleCount) {
    using json = nlohmann::ordered_json;
    json toc;
    toc["version"] = {{"major", header.major}, {"minor", header.minor}, {"patch", header.patch}};
    toc["uuid"] = header.uuid;
    json list = json::array();
    // at_byte values count from the start of the data area: the instruments lie back to back from
    // 0, and the sample index follows the last one.
    uint64_t at = 0;
    for (auto const& instrument : instruments) {
        list.push_back({{"name", instrument.name}, {"at_byte", at}, {"size_bytes", instrument.text.size()}});
        at += instrument.text.size();
    }
    toc["instruments"] = list;
    toc["sample_starts_msec"] = header.sampleStartsMsec;
    toc["sample_index"] = {{"at_byte", at}, {"size_bytes", MonolithWriter::indexBytes(sampleCount)}};
    // dump(1) indents by one space; begin adds the padding, not this function.
    return toc.dump(1);
}

int ContainerWriter::begin(ContainerHeader const& header, std::vector<ContainerInstrument> const& instruments,
                           size_t sampleCount) {
    if (!file_ || !TEContentManager::isUuid(header.uuid))
        return EINVAL;
    std::string toc = tableOfContents(header, instruments, sampleCount);
    // Pad to a multiple of 16 bytes; readers drop everything after the last '}'.
    toc.append((16 - toc.size() % 16) % 16, ' ');
    // The 8-byte prefix is the magic followed by the padded table length, both little-endian.
    uint8_t prefix[8];
    bytes::putLe32(prefix, TEContentManager::Magic);
    bytes::putLe32(prefix + 4, uint32_t(toc.size()));
    errno = 0;
    if (fwrite(prefix, 1, 8, file_) != 8 || fwrite(toc.data(), 1, toc.size(), file_) != toc.size())
        return errorCode();
    // at sums the instrument texts, so the sample section's offsets continue after them in the
    // data area.
    uint64_t at = 0;
    for (auto const& instrument : instruments) {
        if (!instrument.text.empty() && fwrite(instrument.text.data(), 1, instrument.text.size(), file_) != instrument.text.size())
            return errorCode();
        at += instrument.text.size();
    }
    samples_ = std::make_unique<MonolithWriter>(file_, at, sampleCount);
    return samples_->begin();
}

}  // namespace tarvo
