/*
 * Defines the base class's destructor out of line, with default behaviour.
 */
#include "foundation/ModelSolverBase.h"

ModelSolverBase::~ModelSolverBase() = default;
