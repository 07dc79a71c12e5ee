// One binding of what the solver calls through an interface: the production object, given at
// engine initialisation, unless a test or a bench has installed its own.
#pragma once

namespace qjeng {

template <class Interface> class SolverBinding {
public:
  Interface &inForce() const { return installed_ != nullptr ? *installed_ : *production_; }
  Interface *installed() const { return installed_; }
  Interface *production() const { return production_; }
  void install(Interface *object) { installed_ = object; }
  void bindProduction(Interface &object) { production_ = &object; }

private:
  Interface *installed_ = nullptr;
  Interface *production_ = nullptr;
};

} // namespace qjeng
