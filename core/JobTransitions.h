// Every change of a job's status, in one place: what the runner's notifications do to the job
// records, and what the owner of the jobs may do to a job that has ended. folioport-cli, the
// desktop program and the tests all apply notifications through ApplyJobNotification.
//
//   Ready --WM_JOB_STARTED--> Converting --WM_JOB_FINISHED--> Succeeded | Failed | PasswordNeeded
//   Converting --WM_JOB_FINISHED(E_ABORT)--> Converting --WM_JOB_STOPPED--> Ready
//   any status --WM_JOB_STOPPED--> Ready (the stop flag ended the job, whatever its result)
//   PasswordNeeded --SupplyPassword--> Ready        PasswordNeeded --DeclinePassword--> Failed
//   Succeeded | Failed | PasswordNeeded --RequeueJob--> Ready
//
// Owner thread only (the thread that handles the notifications); the changes go through
// JobArray::Modify, so worker threads reading a copy of a job never see half of one. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ConversionJob.h"
#include "core/HResult.h"

// The status a job ends in after its maker returned `result`: Succeeded for a success code,
// PasswordNeeded for the two password codes, Failed for any other failure; E_ABORT (stopped)
// leaves the job Converting until WM_JOB_STOPPED.
int32_t StatusAfterResult(HRESULT result);

// Applies one notification of the runner to the job records: status, book path, failure detail,
// page count, result. Returns the index of the job it changed, or -1 (a batch notification, a
// progress notification, or an index past the end of the array).
std::ptrdiff_t ApplyJobNotification(JobArray& jobs, uint32_t code, uintptr_t wParam,
                                    intptr_t lParam);

// A job that waits for a password gets one and becomes Ready. False (nothing changed) when the
// job does not wait for a password.
bool SupplyPassword(JobArray& jobs, std::size_t index, const std::string& password);

// The user gave no password: the job fails with the result it had.
bool DeclinePassword(JobArray& jobs, std::size_t index);

// An ended job (Succeeded, Failed or PasswordNeeded) becomes Ready to be converted again, its
// book path, result and detail forgotten (the book it made stays where it is). False for a
// job that is Ready or Converting.
bool RequeueJob(JobArray& jobs, std::size_t index);
