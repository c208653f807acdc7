/*
 * Keeps one Sample per name in a hash table whose chains run through nextInBucket, and attaches
 * users' SampleRefs to it under mutex_. get finds or creates the sample for a normalised name and
 * links the ref. release unlinks the ref and destroys the sample once its last ref is gone.
 * updatePreload recomputes every sample's resident ranges, whole-sample users first. The module
 * parameters set the preload length and purge mode and report the sample count and resident
 * megabytes.
 */
#include "engine/voice/SamplePool.h"

#include <algorithm>
#include <cstring>

#include "engine/content/BlobSampleIndex.h"
#include "engine/content/StreamServer.h"
#include "engine/content/StreamedSample.h"
#include "engine/voice/Sample.h"

namespace tarvo {
namespace {

constexpr Param kParams[] = {
    {"Module", nullptr, 0, 0, 0, 0, 1, Param::String, Param::StyleFixed, "SamplePool", nullptr},
    {"Preload", "s", 0.1, 0.5, 999, 0, 1, Param::Real, Param::StyleDecimals2, nullptr, nullptr},
    {"Purge", nullptr, 0, 0, 1, 0, 1, Param::Integer, Param::StylePlain, "Load All|Unload All", nullptr},
    {"Samples", nullptr, 0, 0, 1000000000, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {"MB", nullptr, 0, 0, 1000000000, 0, 1, Param::Integer, Param::StyleStatus, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, Param::Integer, 0, nullptr, nullptr},
};
// The table needs one row per parameter plus the null-named row that ends it.
static_assert(sizeof(kParams) / sizeof(kParams[0]) == SamplePool::kCount + 1);

char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The pool's form of a name: at most MaxNameLength characters, "\" as "/".
void normaliseName(char const* name, char (&out)[SamplePool::MaxNameLength + 1]) {
    size_t n = 0;
    if (name)
        for (; name[n] && n < size_t(SamplePool::MaxNameLength); ++n)
            out[n] = name[n] == '\\' ? '/' : name[n];
    // Names longer than MaxNameLength are cut off; case is kept, and sameName ignores it. For
    // example, "Drums\Kick.wav" is stored as "Drums/Kick.wav".
    out[n] = 0;
}

}  // namespace

SamplePool::SamplePool(StreamServer* server) : Module(nullptr), server_(server) {
    // The order matches the rows of kParams; the fixed Module row has no storage.
    void* const storage[] = {nullptr, &preloadSeconds, &purge, &sampleCount, &megabytes};
    initParams(kParams, storage, false);
    mergeSeconds_ = std::min(preloadSeconds, 0.5);
}

SamplePool::~SamplePool() {
    // Samples still referenced (their users outlive the pool) keep no
    // buffers: the server goes first and frees every buffer it was given.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Refs that outlive the pool get a null sample, so their later release does nothing. The
        // samples are deleted while server_ still exists, so their buffers go to it.
        for (Sample*& head : buckets_) {
            while (Sample* s = head) {
                head = s->nextInBucket;
                for (SampleRef* r = s->refs; r; r = r->next)
                    r->sample = nullptr;
                s->refs = nullptr;
                delete s;
            }
        }
        sampleCount_.store(0, std::memory_order_release);
    }
    server_.reset();
    if (voicePool_ && destroyVoicePool_)
        destroyVoicePool_(voicePool_);
    voicePool_ = nullptr;
}

void SamplePool::adoptVoicePool(VoicePool* pool, void (*destroy)(VoicePool*)) {
    // Any previously adopted pool is destroyed with its own destroy function before the new one
    // replaces it.
    if (voicePool_ && destroyVoicePool_)
        destroyVoicePool_(voicePool_);
    voicePool_ = pool;
    destroyVoicePool_ = destroy;
}

void SamplePool::setParameter(int index, ParamValue& value) {
    if (index == kPreload || index == kPurge) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            storeClamped(index, value);
            // The merge distance is the preload length capped at 0.5 s: a preload of 0.2 s gives
            // 0.2, and one of 2 s gives 0.5.
            mergeSeconds_ = std::min(preloadSeconds, 0.5);
        }
        // This is requested after the lock is released.
        requestUpdatePreload();
        return;
    }
    if (index == kSamples || index == kMB)
        return;  // read-only figures
    storeClamped(index, value);
}

ParamValue* SamplePool::getParameterValues() {
    // The status figures are refreshed on each read, since nothing else writes them.
    sampleCount = getNumSamples();
    megabytes = server_ ? server_->preloadedMB() : 0;
    return Module::getParameterValues();
}

int SamplePool::hash(char const* name) {
    uint32_t h = 0;
    if (name)
        for (uint32_t i = 0; name[i]; ++i)
            h ^= (uint32_t(uint8_t(name[i])) & 0x1F) * i;
    return int(h % HashBuckets);
}

bool SamplePool::sameName(char const* a, char const* b) {
    // A null name matches only another null.
    if (!a || !b)
        return a == b;
    for (;; ++a, ++b) {
        char const x = *a == '\\' ? '/' : foldCase(*a);
        char const y = *b == '\\' ? '/' : foldCase(*b);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

void SamplePool::get(char const* name, SampleRef* ref) {
    if (!ref)
        return;
    // This is done before locking: release takes the same non-recursive mutex.
    if (ref->sample)
        release(ref);
    char normal[MaxNameLength + 1];
    normaliseName(name, normal);
    std::lock_guard<std::mutex> lock(mutex_);
    Sample*& bucket = buckets_[hash(normal)];
    Sample* sample = bucket;
    while (sample && !sameName(sample->getName(), normal))
        sample = sample->nextInBucket;
    if (!sample) {
        sample = new_Sample(normal, this);
        sample->nextInBucket = bucket;
        bucket = sample;
        sampleCount_.fetch_add(1, std::memory_order_acq_rel);
    }
    // New refs go to the head of the list; find and updatePreload look only at that head.
    ref->next = sample->refs;
    sample->refs = ref;
    ref->sample = sample;
}

void SamplePool::release(SampleRef* ref) {
    if (!ref)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    Sample* sample = ref->sample;
    if (!sample)
        return;
    ref->sample = nullptr;
    // A ref that is not in the list leaves the list unchanged, but it is still detached.
    for (SampleRef** link = &sample->refs; *link; link = &(*link)->next) {
        if (*link == ref) {
            *link = ref->next;
            break;
        }
    }
    ref->next = nullptr;
    if (!sample->refs)
        unlinkAndDestroy(sample);
}

void SamplePool::unlinkAndDestroy(Sample* sample) {
    // Stored names are already normalised, so this finds the same bucket that get used.
    for (Sample** link = &buckets_[hash(sample->getName())]; *link; link = &(*link)->nextInBucket) {
        if (*link == sample) {
            *link = sample->nextInBucket;
            break;
        }
    }
    delete sample;
    sampleCount_.fetch_sub(1, std::memory_order_acq_rel);
}

Zone* SamplePool::find(char const* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Sample* s = buckets_[hash(name ? name : "")]; s; s = s->nextInBucket)
        if (sameName(s->getName(), name ? name : ""))
            return s->refs ? s->refs->owner : nullptr;
    return nullptr;
}

bool SamplePool::updatePreloadIfNeeded() { return needUpdatePreload() && updatePreload(); }

bool SamplePool::updatePreload() {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingUpdates_.store(0, std::memory_order_release);
    bool anyKnown = false;
    // Whole-sample users first, so a zone's ranges fall inside their buffer
    // order-independently of the bucket layout.
    for (int pass = 0; pass < 2; ++pass) {
        for (Sample* head : buckets_) {
            for (Sample* s = head; s; s = s->nextInBucket) {
                // Pass 0 takes samples whose head ref has no owner, and pass 1 those whose head
                // ref is a zone.
                if (!s->refs || (s->refs->owner != nullptr) != (pass == 1))
                    continue;
                if (s->getState() != Sample::NotFound)
                    anyKnown = true;
                s->updatePreload();
            }
        }
    }
    return anyKnown;
}

bool SamplePool::loading() const { return server_ && server_->loading(); }

double SamplePool::getLoadedSamplesRatio() const { return server_ ? server_->getLoadedSamplesRatio() : 0.0; }

void SamplePool::addSampleLoadingListener(ISampleLoadingListener* listener) {
    StreamServer::addSampleLoadingListener(listener);
}

void SamplePool::applySampleIndex(std::vector<BlobSampleIndex> const& index, ContentAdapter* content) {
    for (size_t i = 0; i < index.size(); ++i) {
        BlobSampleIndex const& entry = index[i];
        // A temporary ref keeps the sample alive while its source is set. If no other ref holds
        // it, the release below destroys it again. Only StreamedSample instances receive a source.
        SampleRef ref;
        get(entry.name, &ref);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto* streamed = dynamic_cast<StreamedSample*>(ref.sample))
                streamed->setContainerSource(entry, int(i), content);
        }
        release(&ref);
    }
}

}  // namespace tarvo
