// C libraries opened with the dynamic loader when first used instead of linked
// into the program: a start that never calls one never maps it, nor the
// libraries it brings along. A library's functions are reached through a table
// (a struct with one pointer per function, named and typed as the function its
// header declares) that one function fills on the first use:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   UTILS_LOADED_TABLE(FooApi, FOO_FUNCTIONS);
//   FooApi LoadFoo() { return utils::LoadTable<FooApi>(utils::LoadedLibrary("Foo", "libfoo.so.1")); }
//   const FooApi& Foo() { return utils::LoadOnce<LoadFoo>(); }
//
// A table over several libraries declares its members with
// UTILS_LOADED_FUNCTION and binds each from its library.
#pragma once

#include <string>
#include <type_traits>

namespace utils {

// One member of a function table: a pointer typed as the function.
#define UTILS_LOADED_FUNCTION(function) decltype(&::function) function = nullptr;

// The table `Api` of the functions of an X-macro list (X(function) each),
// whose Bind(library) sets every pointer from the one library.
#define UTILS_LOADED_TABLE(Api, FUNCTIONS)                                                   \
  struct Api {                                                                               \
    FUNCTIONS(UTILS_LOADED_FUNCTION)                                                         \
    void Bind(const ::utils::LoadedLibrary& library) { FUNCTIONS(UTILS_LOADED_BIND_MEMBER) } \
  }
#define UTILS_LOADED_BIND_MEMBER(function) library.Bind(this->function, #function);

// A shared library opened for good: it is never closed, since the threads,
// exit handlers and registrations a library sets up live as long as the
// process does.
class LoadedLibrary {
 public:
  enum Scope_t {
    kLocalSymbols,   // its functions are reached only through the table
    kGlobalSymbols,  // also offered to libraries loaded later (plug-in modules of a library)
  };

  // Opens the library by its soname, resolving its functions at once.
  // std::runtime_error "<name> cannot be loaded: <the loader's reason>" when
  // it cannot be. `name` is the library as a user knows it ("SQLite").
  LoadedLibrary(std::string name, const char* soname, Scope_t scope = kLocalSymbols);

  // The address of the function; std::runtime_error "<name> lacks the
  // function <function>" when the library has no such symbol.
  void* Symbol(const char* function) const;

  // Sets the table's pointer to the function of that name. The pointer's
  // type is the header's declaration of the function.
  template <class Pointer>
  void Bind(Pointer& pointer, const char* function) const {
    static_assert(std::is_function<std::remove_pointer_t<Pointer>>::value, "a function pointer");
    pointer = reinterpret_cast<Pointer>(Symbol(function));
  }

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  void* handle_;
};

// A UTILS_LOADED_TABLE with every function from the library.
template <class Api>
Api LoadTable(const LoadedLibrary& library) {
  Api api;
  api.Bind(library);
  return api;
}

// What the function Load returns, made on the first call and kept for the
// process: every later call, and every call that came at the same time as the
// first from another thread, gets the same object. An exception from Load
// reaches the caller and leaves nothing made, so the next call tries again.
template <auto Load>
const std::invoke_result_t<decltype(Load)>& LoadOnce() {
  static const std::invoke_result_t<decltype(Load)> loaded = Load();
  return loaded;
}

}  // namespace utils
