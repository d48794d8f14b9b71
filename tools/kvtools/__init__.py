"""What the benchmarks in bench/ and the calibration and match tools in tools/ share: finding the
engines they run (programs), measuring in medians against the bench signature (measure), playing
UCI games (games) from the openings they draw (openings), tallying results into scores and Elo
(results) and fitting ratings to them (ratings)."""
