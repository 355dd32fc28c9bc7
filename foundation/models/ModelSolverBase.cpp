/*
 * Defines the solver base's virtual destructor out of line, as defaulted.
 */
#include "foundation/models/ModelSolverBase.h"

ModelSolverBase::~ModelSolverBase() = default;
