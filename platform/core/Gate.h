// The gate that every call from the module passes: it traces the call and applies the faults asked for.
// Each platform function starts with one of the three macros, followed by all of its arguments.
#pragma once

#include "core/Text.h"
#include "kova/core.h"

#include <initializer_list>
#include <type_traits>

/// For a call that reports failure by returning `failure`.
#define KOVA_GATE(failure, ...)                                                                              \
    KOVA_GATE_ENTER(Returns, __VA_ARGS__);                                                                   \
    if (kovaGate.Intercepted()) {                                                                            \
        return kovaGate.Result(failure);                                                                     \
    }

/// For a call that cannot fail. `Type` is what it returns, and may be void.
#define KOVA_GATE_SURE(Type, ...)                                                                            \
    KOVA_GATE_ENTER(Never, __VA_ARGS__);                                                                     \
    if (kovaGate.Intercepted()) {                                                                            \
        return kovaGate.Given<Type>();                                                                       \
    }

/// For a call that reports failure by throwing.
#define KOVA_GATE_THROWS(Type, ...)                                                                          \
    KOVA_GATE_ENTER(Throws, __VA_ARGS__);                                                                    \
    if (kovaGate.Intercepted()) {                                                                            \
        return kovaGate.Given<Type>();                                                                       \
    }

#define KOVA_GATE_ENTER(fails, ...)                                                                          \
    const gate::Call kovaGate(__PRETTY_FUNCTION__, gate::Fails::fails, {__VA_ARGS__})

namespace gate {

/// Throws when KOVA_FAULTS cannot be understood, so that a program can say so before it starts work.
void CheckSettings();

/// Appends a line to the trace, in the form of a call's, for what the machine itself has to report.
void Record(const std::string& name, const Json::Value& args);

/// The further arguments of a variadic call, which the trace shows one by one.
struct Rest {
    const std::vector<std::string>& texts;
};

void AppendList(const QLIBSZLIST* list, Json::Value& args);

inline Json::Value TextOrNull(const char* text)
{
    return text != nullptr ? Json::Value(text) : Json::Value();
}

inline Json::Value TextOrNull(const std::string& text)
{
    return text;
}

/// A record as the fields that name what it is about: its space path, or a space's reference path, and its
/// reference type, where it has them.
template <typename Record>
Json::Value Naming(const Record& record)
{
    Json::Value fields(Json::objectValue);
    if constexpr (requires { record.spacePath; }) {
        fields["space_path"] = TextOrNull(record.spacePath);
    }
    if constexpr (requires { record.referencePath; }) {
        fields["reference_path"] = TextOrNull(record.referencePath);
    }
    if constexpr (requires { record.referenceType; }) {
        fields["kind"] = static_cast<int>(record.referenceType);
    }
    return fields;
}

/// An argument of any type, turned into JSON only when a trace is written.
class Argument {
public:
    template <typename T>
    Argument(const T& value) : value_(&value), append_(&Append<T>)
    {}

    void AppendTo(Json::Value& args) const { append_(value_, args); }

private:
    template <typename T>
    static void Append(const void* pointer, Json::Value& args)
    {
        const T& value = *static_cast<const T*>(pointer);
        if constexpr (std::is_enum_v<T>) {
            args.append(static_cast<int>(value));
        } else if constexpr (std::is_same_v<T, const char*>) {
            args.append(value != nullptr ? Json::Value(value) : Json::Value());
        } else if constexpr (std::is_convertible_v<T, const QLIBSZLIST*>) {
            AppendList(value, args);
        } else if constexpr (std::is_same_v<T, QLIBSZLIST**>) {
            AppendList(value != nullptr ? *value : nullptr, args);
        } else if constexpr (std::is_same_v<T, Rest>) {
            for (const auto& text : value.texts) {
                args.append(text);
            }
        } else if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T> ||
                             std::is_same_v<T, std::string> || std::is_same_v<T, Json::Value>) {
            args.append(value);
        } else if constexpr (std::is_integral_v<T>) {
            args.append(std::conditional_t<std::is_signed_v<T>, Json::Int64, Json::UInt64>{value});
        } else if constexpr (requires { value.begin()->c_str(); }) {
            args.append(platform::JsonArray(value));
        } else if constexpr (std::is_pointer_v<T> && requires { value->referencePath; }) {
            args.append(value != nullptr ? Naming(*value) : Json::Value());
        } else if constexpr (requires { value.spacePath; }) {
            args.append(Naming(value));
        } else if constexpr (requires { value.stage; }) {
            Json::Value& log = args.append(Json::objectValue);
            log["result"] = value.result;
            log["stage"] = value.stage;
        } else {
            args.append(Json::Value());
        }
    }

    const void* value_;
    void (*append_)(const void*, Json::Value&);
};

/// Marks which side of the gate the code of a scope is on.
class Side {
public:
    enum Which {
        Platform, ///< its calls do not pass the gate
        Module,   ///< around a callback into the module: its calls pass the gate again
    };

    explicit Side(Which side);
    ~Side();
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    Which Outer() const { return outer_; }

private:
    Which outer_;
};

enum class Fails {
    Never,
    Returns,
    Throws,
};

class Call {
public:
    Call(const char* signature, Fails fails, std::initializer_list<Argument> arguments);

    /// The call is to do nothing.
    bool Intercepted() const { return intercepted_; }

    template <typename T>
    T Result(T failure) const
    {
        return given_ != nullptr ? Given<T>() : failure;
    }

    /// The value that the fault's "return" gives, as far as the type can hold it.
    template <typename T>
    T Given() const
    {
        if constexpr (std::is_same_v<T, Json::Value>) {
            return *given_;
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, const char*>) {
            return given_->isString() ? given_->asCString() : "";
        } else if constexpr (std::is_floating_point_v<T>) {
            return given_->asDouble();
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            return given_->isUInt64() ? static_cast<T>(given_->asUInt64())
                                      : static_cast<T>(given_->asInt64());
        } else {
            return T();
        }
    }

private:
    Side side_{Side::Platform};
    bool intercepted_ = false;
    const Json::Value* given_ = nullptr;
};

} // namespace gate
