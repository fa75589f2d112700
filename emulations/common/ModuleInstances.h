#pragma once

// The running instances of an emulation module, by the handle export 1 gave
// out, and the bodies of the per-instance exports, so that each module's
// extern "C" functions only name its emulation class. Header only: every
// module keeps its own registry inside its own shared library.

#include "emulation/EmulationModule.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace emulations {

template <class Emulation>
class ModuleInstances {
public:
    using Map = std::map<EmulationInstance, std::unique_ptr<Emulation>>;

    // Takes the new instance and hands out its handle; handles never are 0.
    EmulationInstance Add(std::unique_ptr<Emulation> e) {
        const EmulationInstance h = next_++;
        if (next_ == 0) {
            next_ = 1;
        }
        map_[h] = std::move(e);
        return h;
    }

    void Remove(EmulationInstance h) {
        if (h == lastHandle_) {
            lastHandle_ = 0;
            last_ = nullptr;
        }
        map_.erase(h);
    }

    // Called for every block: the usual case stays inline.
    Emulation* Find(EmulationInstance h) {
        return h == lastHandle_ && last_ ? last_ : Lookup(h);
    }

    typename Map::iterator begin() { return map_.begin(); }
    typename Map::iterator end() { return map_.end(); }

private:
    Emulation* Lookup(EmulationInstance h) {
        auto it = map_.find(h);
        if (it == map_.end()) {
            return nullptr;
        }
        lastHandle_ = h;
        last_ = it->second.get();
        return last_;
    }

    Map map_;
    EmulationInstance next_ = 1;
    // The program drives one instance: remember it rather than look it up on
    // every call.
    EmulationInstance lastHandle_ = 0;
    Emulation* last_ = nullptr;
};

// What the exports do with an instance; an unknown handle or a missing
// pointer does nothing and answers 0.
namespace exports {

template <class Emulation, class Settings>
EmulationInstance Start(ModuleInstances<Emulation>& all, EmulationCursor* cursor,
                        const Settings& settings) {
    auto e = std::make_unique<Emulation>(cursor);
    e->SetSettings(settings);
    return all.Add(std::move(e));
}

template <class Emulation>
void End(ModuleInstances<Emulation>& all, EmulationInstance instance) {
    all.Remove(instance);
}

template <class Emulation>
void SetCharacterSet(ModuleInstances<Emulation>& all, EmulationInstance instance,
                     const char* charset) {
    if (auto* e = all.Find(instance)) {
        e->SetCharacterSet(charset);
    }
}

template <class Emulation>
void SetScreenSize(ModuleInstances<Emulation>& all, EmulationInstance instance, uint16_t columns,
                   uint16_t rows) {
    if (auto* e = all.Find(instance)) {
        e->SetScreenSize(columns, rows);
    }
}

template <class Emulation>
void NewBlock(ModuleInstances<Emulation>& all, EmulationInstance instance, const uint8_t* bytes,
              uint16_t count) {
    if (auto* e = all.Find(instance); e && bytes) {
        e->Feed(bytes, count);
    }
}

template <class Emulation>
uint16_t GetBlockCount(ModuleInstances<Emulation>& all, EmulationInstance instance) {
    auto* e = all.Find(instance);
    return e ? e->BlockCount() : 0;
}

template <class Emulation>
void GetBlock(ModuleInstances<Emulation>& all, EmulationInstance instance, EmulationBlock* block) {
    auto* e = all.Find(instance);
    if (e && block) {
        e->NextBlock(*block);
    }
}

template <class Emulation>
const uint8_t* GetBlocks(ModuleInstances<Emulation>& all, EmulationInstance instance,
                         uint32_t* size) {
    auto* e = all.Find(instance);
    uint32_t n = 0;
    const uint8_t* p = e ? e->TakeBlocks(n) : nullptr;
    if (size) {
        *size = n;
    }
    return p;
}

template <class Emulation>
uint16_t NewKeyDown(ModuleInstances<Emulation>& all, EmulationInstance instance,
                    EmulationMessage* message) {
    auto* e = all.Find(instance);
    return e && message ? e->KeyDown(*message) : 0;
}

template <class Emulation>
uint16_t MapKey(ModuleInstances<Emulation>& all, EmulationInstance instance,
                EmulationMessage* message) {
    auto* e = all.Find(instance);
    return e && message ? e->MapKey(*message) : 0;
}

} // namespace exports

} // namespace emulations
