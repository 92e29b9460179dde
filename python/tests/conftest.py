"""Shared pieces of the module's tests. CTest sets PYTHONPATH to the package in the build tree
and names the helper programs in the environment."""

import os
import subprocess

import pytest


def program(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.skip("%s is not set (CTest sets it)" % variable)
    return path


@pytest.fixture(scope="session")
def reference_host():
    return program("VELMORA_REFERENCE_HOST")


@pytest.fixture(scope="session")
def velmora_sim():
    return program("VELMORA_SIM")


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)
