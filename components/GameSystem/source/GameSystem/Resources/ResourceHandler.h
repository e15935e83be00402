#pragma once
#include <cstdint>
#include <string>

// Receives the bytes of a stream item (see CResourceStreamer). Called on the
// main thread, with the streamer's state lock held.
class IResourceHandler
{
public:
    virtual ~IResourceHandler() = default;
    // data is valid only during the call. true: consumed; false: not now,
    // offer the same item again later.
    virtual bool ResourceCreated(const std::string& name, const void* data, uint32_t size) = 0;
    // The item was removed before delivery.
    virtual void ResourceCanceled() {}
    // The item's bytes could not be had: a failed or short read, bad
    // compressed data, or an item the streamer refused.
    virtual void ResourceFailed() = 0;
};
