/*
 * Parses and validates the content container, then answers queries about it. Every public query
 * first calls initialise, which runs analyseBlob once an adapter is set: analyseBlob reads the
 * 8-byte header and the table of contents, and interpretToc checks each key and stores absolute
 * locations. Any failure goes through fail, which records and reports the reason, and then reset,
 * so queries answer empty and the next query tries again. getSampleIndex also converts each
 * record's relative offsets to absolute ones in the same way.
 */
#include "engine/content/TEContentManager.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "engine/content/ByteOrder.h"
#include "engine/model/TextSink.h"

namespace tarvo {

using json = nlohmann::json;

namespace {

// Overflow guard: offset > MaxU64 - size is the test for offset + size wrapping.
constexpr unsigned long long MaxU64 = std::numeric_limits<unsigned long long>::max();

// A missing key or a value of another type is a failure; these helpers give
// the reason as text (empty when the value was read).
std::string readUnsigned(json const& object, char const* key, unsigned long long& out) {
    // Non-negative integers may be stored as unsigned or as signed JSON numbers, so both are
    // accepted. Negatives, floats and other types are rejected.
    auto it = object.find(key);
    if (it == object.end())
        return std::string("missing \"") + key + "\"";
    if (it->is_number_unsigned())
        out = it->get<unsigned long long>();
    else if (it->is_number_integer() && it->get<long long>() >= 0)
        out = (unsigned long long)it->get<long long>();
    else
        return std::string("\"") + key + "\" is not a non-negative integer";
    return {};
}

// The value is compared as signed against low and as unsigned against high. For example, a "major"
// of 300 fails the 0..255 range, and a value above the signed maximum turns negative in the cast
// and fails low = 0.
std::string readInt(json const& object, char const* key, long long low, long long high, long long& out) {
    unsigned long long value = 0;
    std::string error = readUnsigned(object, key, value);
    if (!error.empty())
        return error;
    if ((long long)value < low || value > (unsigned long long)high)
        return std::string("\"") + key + "\" is out of range";
    out = (long long)value;
    return {};
}

std::string readString(json const& object, char const* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end())
        return std::string("missing \"") + key + "\"";
    if (!it->is_string())
        return std::string("\"") + key + "\" is not a string";
    out = it->get<std::string>();
    return {};
}

std::string readObject(json const& object, char const* key, json const*& out) {
    auto it = object.find(key);
    if (it == object.end())
        return std::string("missing \"") + key + "\"";
    if (!it->is_object())
        return std::string("\"") + key + "\" is not an object";
    // out points into `object`, so it is valid only while that JSON value lives.
    out = &*it;
    return {};
}

}  // namespace

// Clearing initialised_ makes the next query analyse the container again through the new adapter.
void TEContentManager::setBlobAccessAdapter(BlobAccessAdapter* adapter) {
    adapter_ = adapter;
    initialised_ = false;
}

// Returns false so that callers can write `return fail(...)`; the reason is kept in lastError_ and
// also passed to errorText.
bool TEContentManager::fail(std::string reason) {
    lastError_ = "content file: " + reason;
    errorText(lastError_.c_str());
    return false;
}

// lastError_ is left untouched, so the reason for a failed analysis stays readable after the
// parsed fields are cleared.
void TEContentManager::reset() {
    uuid_.clear();
    major_ = minor_ = patch_ = 0;
    dataBase_ = 0;
    instruments_.clear();
    sampleStartsMsec_ = 0;
    sampleIndexOffset_ = sampleIndexSize_ = 0;
    metadataEncrypted_ = metadataPlain_ = Location{};
}

// Analysis is attempted only while uninitialised with an adapter set. A failure resets the fields,
// and each later query retries.
bool TEContentManager::initialise() {
    if (!initialised_ && adapter_) {
        initialised_ = analyseBlob();
        if (!initialised_)
            reset();
    }
    return initialised_;
}

// With a known size, the range must end within it: in a 128-byte file, offset 100 with size 28
// passes and size 29 fails. A negative size means unknown, so the last byte is probed instead; an
// empty range always passes.
bool TEContentManager::inBlob(unsigned long long offset, unsigned long long size) {
    if (!adapter_ || offset > MaxU64 - size)
        return false;
    long long const total = adapter_->blobSize();
    if (total >= 0)
        return offset + size <= (unsigned long long)total;
    // Size unknown: the last byte of the range must be readable.
    uint8_t probe = 0;
    return size == 0 || adapter_->readFromBlob(&probe, offset + size - 1, 1);
}

bool TEContentManager::analyseBlob() {
    lastError_.clear();
    uint8_t header[8];
    if (!adapter_->readFromBlob(header, 0, 8))
        return fail("too short for a header");
    // The first 4 header bytes are the magic number and the next 4 the table length, both
    // little-endian.
    if (bytes::le32(header) != Magic)
        return fail("wrong magic number");
    uint32_t const tocBytes = bytes::le32(header + 4);
    long long const total = adapter_->blobSize();
    // When the size is unknown, inBlob only probes one byte, so MaxTocBytes caps the string
    // allocated next.
    if ((total < 0 && tocBytes > MaxTocBytes) || !inBlob(8, tocBytes))
        return fail("table of contents length " + std::to_string(tocBytes) + " exceeds the file");
    std::string toc(tocBytes, ' ');
    if (tocBytes > 0 && !adapter_->readFromBlob(toc.data(), 8, tocBytes))
        return fail("table of contents unreadable");
    // All "at_byte" values are relative to the byte after the table: a 1000-byte table puts the
    // data area at 1008.
    dataBase_ = 8ull + tocBytes;
    return interpretToc(std::move(toc));
}

// Trailing padding is trimmed; text with no '}' becomes empty and fails to parse.
bool TEContentManager::interpretToc(std::string text) {
    // Drop padding after the closing brace.
    while (!text.empty() && text.back() != '}')
        text.pop_back();
    // With exceptions off, invalid JSON yields a discarded value instead of throwing.
    json const toc = json::parse(text, nullptr, false);
    if (toc.is_discarded())
        return fail("table of contents is not valid JSON");
    if (!toc.is_object() || toc.empty())
        return fail("table of contents is not a JSON object");

    std::string error;
    json const* version = nullptr;
    long long major = 0, minor = 0, patch = 0;
    // The chain stops at the first error, so *version is only dereferenced after readObject has
    // set it.
    if (!(error = readObject(toc, "version", version)).empty() ||
        !(error = readInt(*version, "major", 0, 255, major)).empty() ||
        !(error = readInt(*version, "minor", 0, 255, minor)).empty() ||
        !(error = readInt(*version, "patch", 0, 255, patch)).empty())
        return fail(error);
    major_ = int(major);
    minor_ = int(minor);
    patch_ = int(patch);

    if (!(error = readString(toc, "uuid", uuid_)).empty())
        return fail(error);
    if (!isUuid(uuid_))
        return fail("\"uuid\" is not a UUID");

    auto list = toc.find("instruments");
    if (list == toc.end())
        return fail("missing \"instruments\"");
    if (!list->is_array())
        return fail("\"instruments\" is not an array");
    // Each entry is validated before being appended; the number in an error message is the count
    // of entries accepted so far.
    for (json const& entry : *list) {
        if (!entry.is_object())
            return fail("an instrument entry is not an object");
        InstrumentIndex instrument;
        unsigned long long at = 0;
        long long size = 0;
        if (!(error = readString(entry, "name", instrument.name)).empty() ||
            !(error = readUnsigned(entry, "at_byte", at)).empty() ||
            !(error = readInt(entry, "size_bytes", 0, std::numeric_limits<int>::max(), size)).empty())
            return fail("instrument " + std::to_string(instruments_.size()) + ": " + error);
        // The relative offset is checked for overflow before dataBase_ is added, and size_bytes is
        // capped at the int range because InstrumentIndex::size is an int.
        if (at > MaxU64 - dataBase_ || !inBlob(dataBase_ + at, (unsigned long long)size))
            return fail("instrument \"" + instrument.name + "\" lies outside the file");
        instrument.offset = dataBase_ + at;
        instrument.size = int(size);
        instruments_.push_back(std::move(instrument));
    }

    long long starts = 0;
    if (!(error = readInt(toc, "sample_starts_msec", 0, std::numeric_limits<int>::max(), starts)).empty())
        return fail(error);
    sampleStartsMsec_ = int(starts);

    // An optional key that is absent leaves `out` untouched, with present false. A key that is
    // present is validated exactly like a required one.
    auto readLocation = [&](char const* key, bool required, Location& out) -> bool {
        if (!required && toc.find(key) == toc.end())
            return true;
        json const* object = nullptr;
        unsigned long long at = 0;
        long long size = 0;
        if (!(error = readObject(toc, key, object)).empty() ||
            !(error = readUnsigned(*object, "at_byte", at)).empty() ||
            !(error = readInt(*object, "size_bytes", 0, std::numeric_limits<int>::max(), size)).empty())
            return fail(std::string(key) + ": " + error);
        if (at > MaxU64 - dataBase_ || !inBlob(dataBase_ + at, (unsigned long long)size))
            return fail(std::string("\"") + key + "\" lies outside the file");
        out = Location{dataBase_ + at, (unsigned long long)size, true};
        return true;
    };
    Location sampleIndex;
    if (!readLocation("sample_index", true, sampleIndex) ||
        !readLocation("metadata_encrypted", false, metadataEncrypted_) ||
        !readLocation("metadata_plain", false, metadataPlain_))
        return false;
    sampleIndexOffset_ = sampleIndex.offset;
    sampleIndexSize_ = sampleIndex.size;

    // The version is judged only after every structural check has passed, so a malformed table
    // reports its structural error first.
    if (!acceptsVersion(major_, minor_, patch_))
        return fail("version " + std::to_string(major_) + "." + std::to_string(minor_) + "." +
                    std::to_string(patch_) + " is not supported");
    return true;
}

// e.g. 1.0.5 is rejected because minor is 0, while 2.1.0 is accepted.
bool TEContentManager::acceptsVersion(int major, int minor, int patch) {
    return major >= 1 && minor >= 1 && patch >= 0;
}

// Accepts the 8-4-4-4-12 form: dashes at indices 8, 13, 18 and 23, and hex digits of either case
// everywhere else.
bool TEContentManager::isUuid(std::string const& text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        bool const dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex)
            return false;
    }
    return true;
}

// Integer division counts only whole records, so any trailing bytes of the index are ignored.
int TEContentManager::getNumSamples() {
    return initialise() ? int(sampleIndexSize_ / BlobSampleIndex::RecordBytes) : 0;
}

std::string TEContentManager::getContentSetUUID() { return initialise() ? uuid_ : std::string(); }

std::vector<std::string> TEContentManager::getInstrumentIdentifiers() {
    std::vector<std::string> names;
    if (initialise())
        for (auto const& instrument : instruments_)
            names.push_back(instrument.name);
    return names;
}

// The first instrument with the name wins. A read failure returns an empty string, just as an
// unknown name or a zero-size entry does.
std::string TEContentManager::getInstrumentState(std::string const& name) {
    if (!initialise())
        return {};
    for (auto const& instrument : instruments_) {
        if (instrument.name != name)
            continue;
        std::string text(size_t(instrument.size), '\0');
        if (instrument.size > 0 && !adapter_->readFromBlob(text.data(), instrument.offset, unsigned(instrument.size)))
            return {};
        return text;
    }
    return {};
}

bool TEContentManager::getSampleIndex(std::vector<BlobSampleIndex>* index) {
    if (!index || !initialise())
        return false;
    size_t const count = size_t(sampleIndexSize_ / BlobSampleIndex::RecordBytes);
    std::vector<uint8_t> table(count * BlobSampleIndex::RecordBytes);
    // The whole table is read in one call before any record is decoded.
    if (!table.empty() && !adapter_->readFromBlob(table.data(), sampleIndexOffset_, unsigned(table.size()))) {
        index->clear();
        return fail("sample index unreadable");
    }
    index->resize(count);
    for (size_t k = 0; k < count; ++k) {
        BlobSampleIndex record = BlobSampleIndex::decode(table.data() + k * BlobSampleIndex::RecordBytes);
        std::string error = record.fieldError();
        // A zero-size field keeps its stored offset, and once a record has an error the later
        // fields are left alone. Otherwise the offset is made absolute in place.
        auto place = [&](uint64_t& offset, uint32_t size, char const* what) {
            if (size == 0 || !error.empty())
                return;
            if (offset > MaxU64 - dataBase_ || !inBlob(offset + dataBase_, size))
                error = std::string(what) + " lies outside the file";
            else
                offset += dataBase_;
        };
        place(record.headerOffset, record.headerSize, "block index");
        place(record.dataOffset, record.dataSize, "sample data");
        place(record.startOffset, record.startSize, "start portion");
        // One bad record clears the whole output, so callers get either every record relocated or
        // none.
        if (!error.empty()) {
            index->clear();
            return fail("sample " + std::to_string(k) + " (\"" + record.name + "\"): " + error);
        }
        (*index)[k] = record;
    }
    return true;
}

// Offsets here are absolute, as stored by getSampleIndex and the instrument list; the call only
// forwards to the adapter.
bool TEContentManager::readBlob(void* dst, unsigned long long offset, unsigned size) {
    return adapter_ && adapter_->readFromBlob(dst, offset, size);
}

}  // namespace tarvo
