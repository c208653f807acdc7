/*
 * Grows a heap integer array on demand for indexed writes, capped at MaxElements, and rewrites the
 * bound descriptor's data pointer and count after every accepted write.
 */
#include "engine/script/FileArray.h"

#include <algorithm>
#include <new>

namespace tarvo {

void FileArray::bind(ParamValue* descriptor) {
    descriptor_ = descriptor;
    if (descriptor_ != nullptr) {
        descriptor_->data = storage_.get();
        descriptor_->count = count_;
    }
}

bool FileArray::reserve(int elements) {
    if (elements <= capacity_)
        return true;
    // Example: reserving 200 elements from empty grows 128, then 192, then 288.
    int capacity = capacity_ == 0 ? 128 : capacity_;
    while (capacity < elements)
        capacity = capacity + capacity / 2;
    capacity = std::min(capacity, MaxElements);
    int32_t* grown = nullptr;
    try {
        grown = new int32_t[size_t(capacity)]();
    } catch (std::bad_alloc const&) {
        return false;
    }
    std::copy_n(storage_.get(), count_, grown);
    storage_.reset(grown);
    capacity_ = capacity;
    return true;
}

bool FileArray::set(int index, int32_t value) {
    if (index < 0 || index >= MaxElements || !reserve(index + 1))
        return false;
    storage_[size_t(index)] = value;
    count_ = std::max(count_, index + 1);
    // Growth can replace the buffer, so the descriptor must be refreshed even when count_ is
    // unchanged.
    bind(descriptor_);
    return true;
}

}  // namespace tarvo
