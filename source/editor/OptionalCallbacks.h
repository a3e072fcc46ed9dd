#pragma once

#include <juce_core/juce_core.h>

#include <type_traits>
#include <utility>
#include <vector>

/*  The editor fills the std::function callbacks of processor members that outlive it (the
    instruments, the update checker) and empties them when it goes. Some of those members do not
    offer their callbacks yet. HARMOLUX_OPTIONAL_CALLBACK(name) defines, for a callback member
    `name`, three helpers that act on it when the owner's class has it and do nothing otherwise:
        set_name (owner, handler)    clear_name (owner)    report_name (owner, label, list)
    so the wiring compiles today and takes effect the moment the member exists. A member whose
    signature does not fit the handler is a compile error, not a silent skip. */

#define HARMOLUX_OPTIONAL_CALLBACK(member)                                                                      \
    template <typename Owner, typename = void>                                                                  \
    struct HasCallback_##member : std::false_type                                                               \
    {                                                                                                           \
    };                                                                                                          \
    template <typename Owner>                                                                                   \
    struct HasCallback_##member<Owner, std::void_t<decltype (std::declval<Owner&>().member)>> : std::true_type \
    {                                                                                                           \
    };                                                                                                          \
    template <typename Owner, typename Handler>                                                                 \
    void set_##member (Owner& owner, Handler&& handler)                                                          \
    {                                                                                                           \
        if constexpr (HasCallback_##member<Owner>::value)                                                       \
            owner.member = std::forward<Handler> (handler);                                                     \
        else                                                                                                    \
            juce::ignoreUnused (owner, handler);                                                                \
    }                                                                                                           \
    template <typename Owner>                                                                                   \
    void clear_##member (Owner& owner)                                                                          \
    {                                                                                                           \
        if constexpr (HasCallback_##member<Owner>::value)                                                       \
            owner.member = nullptr;                                                                             \
        else                                                                                                    \
            juce::ignoreUnused (owner);                                                                         \
    }                                                                                                           \
    template <typename Owner>                                                                                   \
    void report_##member (Owner& owner, const char* label, std::vector<std::pair<juce::String, bool>>& out)    \
    {                                                                                                           \
        if constexpr (HasCallback_##member<Owner>::value)                                                       \
            out.emplace_back (label, static_cast<bool> (owner.member));                                         \
        else                                                                                                    \
            juce::ignoreUnused (owner, label, out);                                                             \
    }
