#pragma once

#include <opencv2/core/matx.hpp>

// A solver that fits a model to data given at construction: solve runs the
// fit and returns its final loss, getModel reads the fitted model.
class ModelSolverBase {
public:
    virtual ~ModelSolverBase();
    // The flag is accepted for the callers that pass one; no solver reads it.
    virtual float solve(bool flag = false) = 0;
    virtual cv::Matx23d getModel() const = 0;
};
