"""Batch analysis with kestrovane_engine: EPD, FEN and PGN in; EPD, annotated PGN and JSON Lines
out; on every core of this machine or across a Dask cluster."""

from .api import analyse, analyse_games, run
from .units import Analysis, Evaluation, Format, Job, Kind, Outcome, Unit

__all__ = ["Analysis", "Evaluation", "Format", "Job", "Kind", "Outcome", "Unit", "analyse",
           "analyse_games", "run"]
