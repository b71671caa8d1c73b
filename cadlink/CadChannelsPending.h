#pragma once
// Channel routines used by the drawing operations and the walkers whose
// bodies are not here yet. Sending and running do nothing and report 0;
// the point routines and the model-space index base work on the object
// model as the channels do.
#include "platform/Automation.h"

#include <string>

int vmSendCommand(const std::string& Text);
// IntelliCAD family over OLE Automation without the document-command
// flag: the document's EvaluateLispExpression (1); otherwise 0.
int vmRunLisp(const std::string& Expression);
int vmSetSystemVariable(const std::string& Name, const TVariant& Value);
// A point value: an object of the application's point library in the
// IntelliCAD family with point objects, else an array of three doubles.
void vmMakePoint(TVariant& Point, double X, double Y, double Z);
// Sets vmState.ModelSpaceIndexBase (0, or 1 where the IntelliCAD family's
// first model-space item has no handle).
void vmCheckModelSpaceHandles();
