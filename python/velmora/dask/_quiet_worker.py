"""Preloaded into each worker process of the local cluster that
`python -m velmora.dask` starts for its run: the process's standard error
is put aside, so that what the cluster's machinery prints as it stops (a
shutdown that trips over itself, with a traceback) does not reach the
user.  Nothing of a batch is told there: conversion failures travel back
to the client as results, and a worker that dies is told by the client,
from the scheduler's events."""

import os
import sys

sys.stderr = open(os.devnull, "w")
