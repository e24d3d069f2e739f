// SDK-internal: how the SDK's own code reaches the core object inside a model and wraps core objects
// into models. Hosts never include this header; the models' constructors from core objects take a
// ModelKey, which only ModelAccess can make, so a host cannot call them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovra_ios_sdk/core/Print.hpp"

namespace ovra::internal {

class ModelKey {
 private:
  ModelKey() = default;
  friend class ModelAccess;
};

class ModelAccess {
 public:
  // A new model of type Model made from `args` (a core object, or for a Document its bytes).
  template <class Model, class... Args>
  static std::shared_ptr<Model> make(Args&&... args) {
    return std::make_shared<Model>(ModelKey(), std::forward<Args>(args)...);
  }

  // The core object that the model holds: the same object, not a copy. For an Attachment or an
  // Attestation, the core object of the derived kind.
  template <class Model>
  static auto coreObject(const Model& model) {
    return model.coreObject();
  }

  // The same for a model the host handed over by pointer: a null model is a programming error of
  // the host and stops the process before anything touches it.
  template <class Model>
  static auto coreObject(const std::shared_ptr<Model>& model) {
    return checked(model).coreObject();
  }

  // The model itself; a null model stops the process with the same message.
  template <class Model>
  static const Model& checked(const std::shared_ptr<Model>& model) {
    if (!model) preconditionFailure("null model object");
    return *model;
  }

  // The core objects of the models, in order. A null model is a programming error of the caller and
  // stops the process, since the core cannot be handed "no object" inside a list.
  template <class Model>
  static auto coreObjects(const std::vector<std::shared_ptr<Model>>& models) {
    std::vector<decltype(coreObject(std::declval<const Model&>()))> cores;
    cores.reserve(models.size());
    for (const auto& model : models) cores.push_back(coreObject(checked(model)));
    return cores;
  }

  template <class Model>
  static auto coreObjects(const std::map<std::string, std::shared_ptr<Model>>& models) {
    std::map<std::string, decltype(coreObject(std::declval<const Model&>()))> cores;
    for (const auto& [key, model] : models) cores.emplace(key, coreObject(checked(model)));
    return cores;
  }

  // One new Model around each core object, in order; every call makes new models.
  template <class Model, class Core>
  static std::vector<std::shared_ptr<Model>> wrapAll(const std::vector<std::shared_ptr<Core>>& cores) {
    std::vector<std::shared_ptr<Model>> models;
    models.reserve(cores.size());
    for (const auto& core : cores) models.push_back(make<Model>(core));
    return models;
  }

  template <class Model, class Core>
  static std::map<std::string, std::shared_ptr<Model>> wrapAll(
      const std::map<std::string, std::shared_ptr<Core>>& cores) {
    std::map<std::string, std::shared_ptr<Model>> models;
    for (const auto& [key, core] : cores) models.emplace(key, make<Model>(core));
    return models;
  }
};

}  // namespace ovra::internal
