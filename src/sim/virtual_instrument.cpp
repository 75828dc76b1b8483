// The virtual instrument's engine (placeholder until the engine lands).
namespace lumo::sim {}
