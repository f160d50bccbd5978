// CBKSingleton<T>: a lazily created process-wide object.
//
// The first Instance() call constructs the object; it is destroyed at process
// exit, singletons in the reverse order of their first use. A class with a
// private constructor declares `friend class CBKSingleton<T>;`.
// The first call is not guarded against two threads arriving at once beyond
// what the language gives function-local statics; singletons are first used
// on the main thread during start-up.
#pragma once

namespace Brakko::Common {

template <class T>
class CBKSingleton {
public:
    virtual ~CBKSingleton() = default;

    static T& Instance()
    {
        static T s_instance;
        return s_instance;
    }

protected:
    CBKSingleton() = default;

private:
    CBKSingleton(const CBKSingleton&) = delete;
    CBKSingleton& operator=(const CBKSingleton&) = delete;
};

}  // namespace Brakko::Common
